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

# The sanitiser: the classic vectors, then one input per shape that has
# got, or could get, a tag or an address past a sanitiser.
put("sanitizer", "xss-vectors", read("text/xss-vectors.txt"))
sanitizer_shapes = {
    # A bare "<" in front of a construct that is removed.
    "stray-lt-empty-element": "<<x>img src=x onerror=alert(101)>",
    "stray-lt-comment": "<<!---->svg onload=alert(105)>",
    "stray-lt-end-tag": "<</x>img src=x onerror=alert(1)>",
    "stray-lt-processing-instruction": "<<?x>img src=x onerror=alert(1)>",
    "stray-lt-bang": "<<!x>img src=x onerror=alert(1)>",
    "stray-lt-script": "<<script>x</script>img src=x onerror=alert(1)>",
    "stray-lt-iframe": "<<iframe src=x></iframe>img src=x onerror=alert(1)>",
    "stray-lt-link": '<<x>a href="javascript:alert(157)">x</a>',
    "stray-lt-twice": "<<<x>x>img src=x onerror=alert(1)><x<x>img src=x onerror=alert(1)>",
    # What the publishing steps delete: line breaks and separators.
    "deleted-line-break": "<\r\nimg src=x onerror=alert(102)>",
    "deleted-separator": "<#-0-#img src=x onerror=alert(103)><#-^-#img src=x onerror=alert(104)>",
    "deleted-separator-scheme": '<a href="java#-0-#script:alert(150)">x</a><a href="javascript#-0-#:alert(151)">y</a>'
    '<a href="#-0-#javascript:alert(152)">z</a>',
    "joined-after-deletion": '<img src=x onerror=alert(102)><a href="javascript:alert(150)">x</a>',
    # Comments.
    "nested-comments": "<!-- <!-- --> <img src=x onerror=alert(1)> --><!--x--!><img src=x onerror=alert(2)>"
    "<!--><img src=x onerror=alert(3)><!---><img src=x onerror=alert(4)><!-- -- ><img src=x onerror=alert(5)>-->",
    "conditional-comment": "<!--[if gte IE 4]><script>alert(1)</script><![endif]--><![CDATA[<img src=x onerror=alert(1)>]]>",
    # Attributes.
    "unquoted-attributes": "<a href=javascript:alert(1)>x</a><img src=x onerror=alert(1) alt=a><a/href=javascript:alert(2)>y</a>",
    "attributes-without-spaces": '<a title="x"onclick=alert(1)>x</a><img src="x"/onerror="alert(1)"><p/onclick=alert(1)>p</p>',
    "handler-with-line-break": "<img src=x on\r\nerror=alert(1)><img src=x onerror\n=alert(1)>",
    "brackets-in-values": '<img alt="<" src=x><img alt="<script>alert(1)</script>" src=y><b title=<img src=x onerror=alert(1)>x</b>',
    # Addresses.
    "blank-before-scheme": '<a href=" javascript:alert(1)">x</a><a href="&#1;javascript:alert(1)">y</a>',
    "entity-schemes": '<a href="&#x6a;avascript:alert(1)">a</a><a href="java&#x09;script:alert(1)">b</a>'
    '<a href="javascript&colon;alert(1)">c</a><a href="jav&Tab;ascript:alert(1)">d</a>'
    '<a href="&#0000106avascript:alert(1)">e</a><a href="javascript&#58alert(1)">f</a>'
    '<a href="&NewLine;javascript:alert(1)">g</a><a href="javas&#99ript:alert(1)">h</a>'
    '<a href="java\r\nscript:alert(1)">i</a><a href="vbscript:msgbox(1)">j</a><a href="data:text/html,x">k</a>',
    "srcset": '<img srcset="javascript:alert(1) 1x, x.png 2x" src=x.png><picture><source srcset="javascript:alert(1)"></picture>',
    "formaction": '<button formaction="javascript:alert(1)">x</button><form action=javascript:alert(1)>'
    "<input type=submit formaction=javascript:alert(1)><input type=image src=x></form>",
    # Foreign content and mutation shapes.
    "svg-mathml": "<svg><script>alert(1)</script></svg><svg onload=alert(1)><svg/><img src=x onerror=alert(1)>"
    '<math><mi xlink:href="javascript:alert(1)">x</mi></math><math><mtext><svg><a href="javascript:alert(1)">y</a>',
    "mxss-mglyph": '<math><mtext><table><mglyph><style><!--</style><img title="--&gt;&lt;/mglyph&gt;&lt;img src=1 onerror=alert(1)&gt;">',
    "mxss-noscript": '<noscript><p title="</noscript><img src=x onerror=alert(1)>">',
    "mxss-rcdata": '<title><img src=x onerror=alert(1)></title><textarea></textarea><img src=x onerror=alert(1)>'
    "<xmp><img src=x onerror=alert(1)></xmp><plaintext><script>alert(1)</script>",
    "media-and-details": '<video><source onerror="alert(1)" src=x></video><details open ontoggle=alert(1)>x</details>'
    "<video poster=javascript:alert(1)></video><audio src=x onerror=alert(1)></audio>",
    # Styles and windows.
    "overlay-styles": '<div style="position:fixed;top:0;left:0;width:100%;height:100%">x</div>'
    '<p style="display:none">y</p><p style="visibility:hidden">z</p><p style="z-index:9;position/**/:absolute">w</p>'
    '<div style="background:url(javascript:alert(1))">u</div><div style="width:expression(alert(1))">v</div>',
    "target-and-rel": '<a href=/ target=_blank rel=opener>a</a><a href=/ rel="noopener opener">b</a><a target=x>c</a>',
}
for name, text in sanitizer_shapes.items():
    put("sanitizer", name, text)
