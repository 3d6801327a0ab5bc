#pragma once

// Content processing of one article: the title item, the title translation
// and length step, the data-item pipeline, tidy groups, link correction, the
// keyword and sensitive-word filters and the length rules.
//
// Usage: the article driver calls, in this order, ProcessTitleItem,
// TranslateTitleAndCheck (before the duplicate check), and, once the
// first-page values and the pagination have filled `userparas`,
// ProcessDataItems. The publishing stage applies CheckLengthRule to the posted
// title and body parameters. Every function works on the article record it is
// given and reads the base settings (BaseSettings()) where noted.
//
// Output: the ">>" analysis values go to the analysis pane (codeview_fx);
// state, error and hint lines go to the work-record pane (Info), where the
// run log and its error flags pick them up.
//
// Thread contract: user-interface thread only. The functions pump messages
// and check qx::StopRequested() between items; none throws.

#include "core/records.h"

#include <QString>

namespace qx {

// Results of the title item and of the data-item stage.
inline constexpr int kItemAccepted = 0;
inline constexpr int kItemRejected = 1; // errflag 3 (title) or 6 (items)
inline constexpr int kItemRejectedByFilter = 2; // same errflag, plus chkflag

// The value of an item computed from its collection rule, as the first-page
// values are: a rule with `<%content%>` is matched against page `pageindex`
// of `Htmls` (every match joined with "#-0-#" under `isglobal`, else the first
// one; "" when that page is empty or missing); a rule without it is a fixed
// value with every `<%…%>` marker removed. An empty rule gives "".
QString ItemValueFromRule(const TRDataFile& file, const TRParaItem& item);

// The title item ("标题"): rule, decoding, tidy group, link correction,
// synonyms, the title keyword and sensitive-word lists, trimming, separator
// removal, cut and (without `iscut`) the title length range. On
// kItemAccepted the record's `title` and `listtitle` hold the result.
int ProcessTitleItem(TRDataFile& file);

// Translates the title when the publishing rule lists the title parameter
// for translation, then applies the title length rules. True when the
// article may go on; false with `errflag` 3 set in the record. Reads the
// base settings for the translation requests.
bool TranslateTitleAndCheck(TRDataFile& file);

// The pipeline of every item but the title, in `userparas` order. Returns
// kItemAccepted, kItemRejected (an item that must not be empty is empty, or
// a stop request) or kItemRejectedByFilter (the body "正文" failed its keyword
// or sensitive-word test). "缩略图" and "文章网址" are stored back into the
// record's `litpic` and `link`.
int ProcessDataItems(TRDataFile& file);

// A tidy group of the collection rule's `zhengliitem` applied to a value:
// the group's rules in order, each on the result of the one before. A blank
// group name or a group that does not exist leaves the value unchanged. The
// form with the article record expands its list references; the other, used
// by the rule tester, expands none.
QString ApplyTidyGroup(
    const QString& groups, const QString& value, const QString& groupName, const TRDataFile& record);
QString ApplyTidyGroup(const QString& groups, const QString& value, const QString& groupName);

// Link correction of an item value against the address of the item's page
// level (`HtmlsLink[pageindex]`): as an address list ("#-0-#" separated) when
// `asList`, else the link attributes (`urlattr`) inside HTML. Exceptions are
// the rule's `ljxzlw`. Returns the corrected value (unchanged when nothing
// can be done).
QString CorrectLinks(const TRDataFile& file, const QString& value, int pageIndex, bool asList);

// True when `keywords` has no non-blank line or one of its lines occurs in
// `value`. Lines are searched as written (not trimmed), ASCII letters without
// regard to case.
bool KeywordTest(const QString& keywords, const QString& value);

// True, with the word in `found`, when a non-blank line of `words` occurs in
// `value` (first line that does); false for an empty list.
bool SensitiveWordTest(const QString& words, const QString& value, QString* found = nullptr);

// The length rule of one posted parameter (`parameter` is its name, as in
// the messages). A blank value is rejected whatever the range says, so an
// article is never published without a title or a body. Otherwise, without
// `iscut`, a value whose trimmed length is below `minLen` or whose length is
// above `maxLen` is rejected; with `iscut`, only a too-short value is
// rejected and a longer one is cut to `maxLen` characters in place. Writes
// the rejection messages; true when the value may be posted.
bool CheckLengthRule(const QString& parameter, QString& value, int minLen, int maxLen, bool iscut);

// The value trimmed as `istrim` asks: FullTrim when it holds one value, each
// value trimmed and empty ones dropped when it holds several.
QString TrimItemValues(const QString& value);

} // namespace qx
