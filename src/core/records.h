#pragma once

// The records that carry one rule, plan, article or the base settings through
// the program. Plain value types: copying one copies its texts and arrays, and
// no record owns a window, a connection or a thread. The loaders fill them and
// never throw; every consumer tests `have` before it reads anything else.
//
// This header depends on Qt Core only, so that the tag language and the text
// utilities below the data layer can use the records too.

#include "core/articleerror.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

namespace qx {

struct TrialTrace;

// One collection rule (row of `rule_c`).
struct TRDataCj {
    bool have = false;
    QString errmsg;
    int id = 0;
    QString name;
    QString Urllist;
    QString RLlist;
    QString RLlisttitle;
    QString Urlfile;
    QString spfrompage;
    int subpagemax = 0;
    int subpageflag = 0; // 0 none, 1 collection mode, 2 logic mode
    bool subpagepost = false;
    QString subpageRL2;
    QString subpageurl2;
    QString RLpage;
    QString RLpageurl;
    QString URLpage;
    QString subpagestart;
    QString subpageend;
    int subpagestep = 0;
    QString subpagecode;
    QString subpageendcode;
    int spcodevalid = 0;
    int spendcodevalid = 0;
    int len_t = 0;
    int lentl = 0;
    QString urlattr;
    QString ljxzlw;
    bool down = false;
    QString URLlogin;
    QString lgcookies;
    QString filetype;
    QString filedownurl;
    QString filedownsign;
    QString userparaname;
    QString userpararule;
    QString userparaflag;
    int sort = 0; // 0 bottom-up, 1 top-down, 2 random
    bool getall = false;
    int getnum = 0;
    QString pagesname;
    QString pagesitem;
    QString pagesrule;
    QString pagesurl;
    QString zhengliname;
    QString zhengliitem;
    bool Compresspage = false;
    int charset = 0; // 0 automatic, 1 user-defined, else a Windows code page
    QString usercodepage;
    int codepage = 0; // effective code page
    int accessdelay = 0;
    bool isurlencode = false;
    bool cachecontrol = false;
    bool usegetpost = false;
    QString testurl;
    bool usessl = false;
    bool listnorefer = false;
    bool syncookies = false;
    QString configs;
};

// One data item of a collection rule, built per article.
struct TRParaItem {
    QString title;
    QString value;
    QString rule;
    bool isglobal = false; // option 0
    bool isdown = false; // option 1
    bool isurl = false; // option 2
    bool isfake = false; // option 4
    bool issp = false; // option 6
    QString extname; // option 5
    bool istrim = false; // option 7
    bool isnonull = false; // option 8
    bool isdecode = false; // option 9
    QString zlgroup; // option 3
    QString splitcode; // option 10
    int pageindex = 0;
    bool noreferer = false; // option 11
    int cutlen = 0; // option 12
};

// One processing rule (row of `rule_key`).
struct TRDataKey {
    bool have = false;
    QString errmsg;
    int id = 0;
    QString name;
    QString key_title;
    QString key_content;
    QString mg_title;
    QString mg_content;
    QString synword;
    int usenum = 0;
    int psortlevel = 0;
    QString wordsplit = QStringLiteral("=");
    bool imgmark = false;
    QString imgmarkfilename;
    int imgwz = 0;
    int imgalpha = 0;
    float logow = 0;
    float logoh = 0;
    bool imgwzrandom = false;
    QString configs;
};

// Work order of the synonym worker.
struct TRsynword {
    QString sourcetxt;
    QString synwords;
    int psortlevel = 0;
    QString wordsplit;
};

// One publishing rule (row of `rule_post`).
struct TRDataPost {
    bool have = false;
    QString errmsg;
    int id = 0;
    QString name;
    QString URLchk;
    QString URLpost;
    QString URLreply;
    QString replyfield;
    bool isreply = false;
    int Len_t_s = 0;
    int Len_t_l = 200;
    int Len_c_s = 0;
    int Len_c_l = 5000;
    bool iscut = false;
    QString ptitle;
    QString pcontent;
    QString puser;
    QString ppsw;
    QString pfiles;
    QString psurl;
    QString prlyno = QStringLiteral("replyno");
    QString para1;
    QString userlist;
    bool accountmod = false;
    QString paralist;
    QString paralistvalue;
    bool FTP = false;
    QString FTPserver;
    int FTPport = 21;
    QString FTPuser;
    QString FTPpsw;
    int FTPpasv = 0; // 0 PORT, 1 PASV, 2 automatic
    int ftpisproxy = 0;
    QString ftpproxyurl;
    int ftpproxyport = 80;
    QString ftpproxyuser;
    QString ftpproxypwd;
    QString filesubpath;
    int charsetcp = 0;
    QString usercodepage;
    int codepage = 0;
    QString TransLang;
    QString TransLang_s;
    QString TransLang_d;
    QString TransParas;
    int transmod = 0; // 0 Google, 1 Youdao, 3 local
    QString pathfile;
    QString Urlfile;
    bool isloginpost = false;
    QString postcookies;
    QString postokcode;
    QString postaddurl;
    QString postreferer;
    bool isubb = false;
    bool iscrlf = false;
    int ftpdelay = 0;
    bool syncookies = false;
    // `configs` "secretparas": further parameter names whose values the
    // panes and logs never show (names that look secret are masked anyway).
    QStringList secretparas;
    // `configs` "cleanhtml": posted values pass the HTML sanitiser; only an
    // explicit false switches it off.
    bool cleanhtml = true;
    // `configs` "ftptls": the attachment upload requires explicit FTPS (off
    // for old servers that know no TLS).
    bool ftptls = false;
    QString configs;
};

// One publishing parameter.
struct TRpostpara {
    QString name;
    QString rule;
    QString value;
};

// One plan (row of `plan`).
struct TRDataPlan {
    bool have = false;
    QString errmsg;
    int id = 0;
    QString name;
    int rulecj = 0;
    int rulemg = 0;
    int rulepost = 0;
    bool deldownfile = false;
    bool forcepost = false;
    bool delerrfile = false;
    bool selfchk = false;
    int chkmode = 0; // 0 URL, 1 title, 2 both, 3 none
    QString prename;
    QString filepath;
    QString filesubpath;
    bool postsort = false;
    int plandelay = 30;
    bool istime = false;
    QString autotime;
    int dayaction = 0;
    int postnum = 0;
    bool keepfilename = false;
    int samefile = 1; // 1 skip, 2 overwrite, 0 rename
    bool log_use = false;
    int log_type = 0;
    QString log_path;
    int log_maxsize = 100;
    int log_cycle = 2;
    bool log_datainfo = false;
    bool log_datapost = false;
    bool log_dataresult = false;
    QString log_currfile;
    bool nosaveclist = false;
    // Seconds one article may take from its first page to its verdict; 0: no
    // limit (`configs` key "articletimeout").
    int articletimeout = 600;
    QString configs;
};

// The base settings: the single row of `base`, one per process.
struct TRDATABASE {
    bool have = false;
    QString errmsg;
    QString lockpwd;
    QString Trojancode;
    QString userAgent;
    int delaytime = 30;
    int trymax = 2;
    int isproxy = 0; // 0 none, 1 HTTP, 2 SOCKS5
    QString proxyURL;
    int proxyport = 0;
    QString proxyuser;
    QString proxypwd;
    bool proxyget = false;
    QString recplansel;
    QString autoplan = QStringLiteral(",");
    bool isloginrun = false;
    bool ismini = false;
    bool isauto = false;
    bool autoupdate = false;
    QString allautoplan = QStringLiteral(",");
    int reccj = 0;
    int recmg = 0;
    int recpost = 0;
    int recplan = 0;
    int readtimeout = 60;
    QString transrule = defaultTransrule();
    QString transrule2 = defaultTransrule2();
    QString transruleyd = defaultTransruleyd();
    bool istrimrule = false;
    QString acceptlan;
    // Accept invalid TLS certificates of source sites; off unless the user
    // turns it on for a site with a broken certificate.
    bool allowbadcert = false;
    // Seconds one transfer may take in all (0: five read time-outs, at least
    // 300), and the largest download in megabytes (0: 512).
    int totaltimeout = 0;
    int maxdownsize = 0;

    static QString defaultTransrule()
    {
        return QStringLiteral(
            "<span id=result_box class=<%var%>><%content%></span></div></div><div id=gt-res-tools");
    }
    static QString defaultTransrule2() { return QStringLiteral("<span title=<%var%>><%content%></span>"); }
    static QString defaultTransruleyd() { return QStringLiteral("errorCode=<%var%>result=<%content%>"); }
};

// Process state kept beside the base settings.
struct TRdataconfig {
    bool islock = false;
    QString inipathname;
    QString programdir; // the program folder, absolute, with a trailing slash
    int postsucceed = 0;
};

// One article at work: a row of `list` with its plan's three rules.
struct TRDataFile {
    bool have = false;
    ArticleError errflag = ArticleError::None;
    QString errmsg;
    int id = 0;
    int planid = 0;
    int cid = 0;
    QString listlink;
    QString listtitle;
    QString title;
    QString link;
    QString litpic;
    QString listparas;
    QDateTime posttime;
    QDateTime posttime2;
    QStringList Htmls;
    QStringList HtmlsLink;
    QList<TRParaItem> userparas;
    QList<TRpostpara> postparas;
    int subpageindex = -1;
    QString savepath;
    QString subuppath;
    QString upfiles;
    TRDataCj datacj;
    TRDataKey datakey;
    TRDataPost datapost;
    // When the article's time budget (the plan's `articletimeout`) is spent.
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
    // Set while the article runs as a trial (core/trialtrace.h): the stages
    // note what they see there and write nothing, send no post and upload
    // nothing. Not owned.
    TrialTrace* trial = nullptr;
};

// One FTP work order.
struct TRDataFTP {
    QString upfiles;
    bool stateflag = false;
    int retry = 0;
    int waittime = 0;
};

// Data of a node in a rule or plan tree; `id` is "0" on a group node.
struct TNData {
    QString Gid;
    QString id = QStringLiteral("0");
};

} // namespace qx
