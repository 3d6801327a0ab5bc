#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/<target>/seed-* from the test
fixtures. Fields of one input are separated by NUL bytes. Run again after a
fixture changes; regression inputs (regress-*) are kept as they are."""
import gzip
import pathlib
import zlib

root = pathlib.Path(__file__).resolve().parent.parent
fx = root / "tests" / "fixtures"
corpus = root / "fuzz" / "corpus"


def read(rel):
    return (fx / rel).read_bytes()


def put(target, name, *fields):
    d = corpus / target
    d.mkdir(parents=True, exist_ok=True)
    data = b"\0".join(f.encode("utf-8") if isinstance(f, str) else f for f in fields)
    (d / ("seed-" + name)).write_bytes(data)


list_page = read("engine/site/list-utf8.html")
art_page = read("engine/site/art/1.html")

# rule text, page, replacement
put("rules", "list", '<ul class="list"><%content%></ul>', list_page, "")
put("rules", "named",
    '<li><a href="<%fileid%>"<%var%>><img src="<%litpic%>"><%title%></a><span><%itemdata1%></span></li>',
    list_page, "")
put("rules", "blocks", '<div id="body"><%content%></div>', art_page, "<@a@>x<@/a@>")
put("rules", "tidy", "<%itemdata1%>-<%itemdata2%>", "ab-cd ef-gh", "<%itemdata2%>+<%itemdata1%>")
put("rules", "wildcard", "a*b??c\r\n<%var%>", "a123b?c \n tail", "$1 $")

# template, value or find, replacement
put("valuetags", "counters", "http://h/p<%s=noloop,1,2,1,1%>-<%L=loop,1,3,1,1%>.html", "loop,01,10,4,1", "")
put("valuetags", "random", "<%r=a,b,c%> <%r=1-9%> <%r=a-f%> <[标题]> <[time=yyyy-mm-dd]>", "标题", "x")
put("valuetags", "eq", "1-5,x,y", "3", "<%null%>")
put("valuetags", "replace", "<p>", "<p>one</p><p>two</p>", "<%p=1-2%>")

# headers, body
for name in ["gbk-meta-only.html", "gbk-no-declaration.html", "utf8-bom-gbk-meta.html", "big5-xml-decl.xml"]:
    put("pagedecode", name, "", read("text/" + name))
put("pagedecode", "header-charset", "Content-Type: text/html; charset=gb2312\r\n", read("engine/site/list-gbk.html"))
put("pagedecode", "gzip", "Content-Encoding: gzip\r\n", read("text/page-gzip.html.gz"))
put("pagedecode", "zlib", "", read("text/deflate-zlib.bin"))
put("pagedecode", "raw-deflate", "", read("text/deflate-raw.bin"))
put("pagedecode", "utf16", "", b"\xff\xfe" + "<p>中文</p>".encode("utf-16-le"))

# text, base address
put("entities_urls", "entities", "&#20013;&#x6587;&amp;&lt;&nbsp;&copy;\\u4e2d\\/%E4%B8%AD%u4E2D&#;&#x;", "")
put("entities_urls", "links", read("engine/site/list-utf8.html"), "http://h.example/site/list.html")
put("entities_urls", "paths", "http://h/a/./b/../../../c/?q=../x#frag", "http://h/")
put("entities_urls", "wrapped", "thunder://QUFodHRwOi8vaC9hLnppcFpa", "")
put("entities_urls", "local", "file:///tmp/a%20b/../c.html", "F:\\site\\index.html")
put("entities_urls", "xss", read("text/xss-vectors.txt"), "")

put("htmltoubb", "article", art_page)
put("htmltoubb", "nested",
    "<div><font color=red size=3><b><i><u>x</u></i></b></font><a href='http://h/'>l</a>"
    "<blockquote><p>q</p></blockquote><span style='font-weight:bold'>s</span></div>&amp;&quot;")
put("htmltoubb", "unbalanced", "<b><b><i></b></i><strike><em>x<strong>" * 4)

for path in sorted((fx / "ruletext").glob("*.txt")):
    put("ruletext", path.name, path.read_bytes())

put("logs_ini", "logs",
    '{"use":true,"type":"1","path":"logs","maxsize":"200","cycle":"3","data_info":true}',
    "[product]\nname=Quorvix\n[base]\ntop=10\nmax=true\n[show]\nname=\"\\xe4\"\n"
    "[youdao]\nurl=https://fanyi.youdao.com/translate\nkeyfrom=k\n[google]\nurl=http://h/\n")
put("logs_ini", "configs", '{"filesubpath":"[Y]/[M]","nosaveclist":"1"}', "[planday]\n20261213=3\n;c\n=\n[\n")

put("publish_answer", "check-yes", "[yes]")
put("publish_answer", "ok", "<html><body>[ok]</body></html>")
put("publish_answer", "reply", "posted [reply]tid=12;fid=3;;[/reply] done")
put("publish_answer", "reply-open", "[reply]tid=1[reply]")
