#pragma once

// The publishing stage: hands one processed article to the target site.
//
// The article driver calls four steps at fixed points of an article:
//   CheckDuplicate        right after the title is final (translated, length
//                         checked);
//   PreparePostParas      after the downloads;
//   PostArticle           posting without replies (publishing rule `isreply`
//                         off), or
//   PostArticleWithReplies posting with replies (`isreply` on),
// with the attachment upload before or after posting as the plan says.
//
// The interface protocol the target site's script speaks:
//   check  POST to `URLchk` ("<%title%>" replaced by the encoded title; the
//          query part, when there is one, is also the form body). Answer "1"
//          or containing "[yes]": duplicate; "0" or containing "[no]": not;
//          anything else (also nothing): the check failed.
//   post   POST of the parameter list to `URLpost`. Answer containing "[ok]":
//          posted; containing "[reply]": posted, and the text between
//          "[reply]" and "[/reply]" holds name=value pairs separated by ";"
//          that every reply request carries; "1": posted (posting without
//          replies only); otherwise `postokcode` decides (posting without
//          replies only).
//   reply  POST to `URLreply` once per reply: the post's parameters, the
//          instruction's pairs, "replyno" = 1, 2, ... and the body parameter
//          set to the reply's text.
// Names and values go out form-encoded in the rule's code page, so a GBK
// site receives GBK bytes.
//
// Outcome for the driver (`TRDataFile::errflag`):
//   CheckDuplicate   true: go on (no duplicate, or no check configured).
//                    false with errflag 1: the site already has the article;
//                    false with errflag 4: the check failed (no answer, or an
//                    answer that is neither yes nor no);
//                    false with errflag untouched: a stop was requested
//                    (StopRequested() is then true; leave the row alone).
//   PreparePostParas fills every TRpostpara `value`; cannot fail.
//   PostArticle      true: published. false: errflag 9 (posting failed), or
//                    errflag untouched when the failure came with a stop
//                    request (StopRequested() true).
//   PostArticleWithReplies
//                    true: published (replies that the site did not
//                    acknowledge only warn). false: errflag 10, or untouched
//                    on a stop request as above.
// A request that fails after the run has been stopped requests a stop
// instead of reporting an error. A hung target is ended by the transfer
// watchdog (StopAllTransfers): the post then fails with errflag 9 or 10.
//
// Side effects the driver relies on: `datapost.postcookies` holds the
// cookies the requests left (cleared per article unless `isloginpost`); the
// driver stores it back after a successful article. PostArticleWithReplies removes
// the post's account from `datapost.userlist` in memory.
//
// Messages go to the work record, the sent-code and the returned-info panes.
// The value of the password parameter (`ppsw`) is shown masked everywhere.
//
// User-interface thread only; requests pump messages while they wait and
// every attempt checks the stop request.

#include "core/records.h"

#include <QString>

namespace qx {

bool CheckDuplicate(TRDataFile& record);
void PreparePostParas(TRDataFile& record);
bool PostArticle(TRDataFile& record);
bool PostArticleWithReplies(TRDataFile& record);

} // namespace qx
