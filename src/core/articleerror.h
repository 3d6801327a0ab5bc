#pragma once

// The outcome of an article as the article list stores it in `errflag`.
// The numbers are what data.sdb holds: never renumber them. 5 is not written
// by this program but may be found in older article lists; it is kept as the
// number it is.

namespace qx {

enum class ArticleError : int {
    None = 0, // published
    Duplicate = 1, // the target site already has the article
    PageFetch = 2, // the article page or a level page could not be fetched
    TitleRejected = 3, // missing, filtered or of the wrong length
    CheckFailed = 4, // the duplicate check got no usable answer
    ItemRejected = 6, // a data item was empty or filtered
    Download = 7, // a file download failed
    Upload = 8, // the attachment upload failed
    Post = 9, // posting without replies failed
    PostWithReplies = 10, // posting with replies failed
};

// The number written to and read from the `errflag` column.
constexpr int StoredCode(ArticleError e)
{
    return static_cast<int>(e);
}

} // namespace qx
