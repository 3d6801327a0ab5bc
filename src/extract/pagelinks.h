#pragma once

// Links of a parsed page: where they point the way the collection stages
// resolve them, and which of them lead to further pages of the same article
// or list. Internal to extract/.

#include "extract/extract.h"

#include <QString>

namespace qx::extract {

class HtmlDoc;

// An address cut from a page made absolute as the list and pagination
// stages do it: a leading "/" gets the site root of `page`, anything but a
// scheme or drive address the page's directory.
QString StageAbsolute(const QString& link, const QString& page);

// The article's further pages: the smallest element holding its page links
// ("下一页", numbers, addresses like `_2.html` or `?page=2`), with rules for
// the pagination stage's collect mode.
PaginationProposal ProposeArticlePagination(const HtmlDoc& doc, const QString& address);

} // namespace qx::extract
