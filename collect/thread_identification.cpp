/*
 * Finds a comment thread's channel and newsid. A comment-viewer address gives them from its query.
 * Any other address is fetched once, and they are cut from the page, first between single quotes
 * and then, for each one still empty, between doubled quotes.
 */
#include "collect/thread_identification.h"

#include "text/text_between.h"
#include "tidewell_config.h"

namespace tidewell::collect {

std::string CommentViewerMarker(std::string_view newsHost) {
    // An empty newsHost falls back to the build's TIDEWELL_NEWS_HOST.
    std::string marker(newsHost.empty() ? std::string_view(TIDEWELL_NEWS_HOST) : newsHost);
    marker += "/comment";
    return marker;
}

ThreadKey IdentifyThread(std::string_view address, const TextFetch& fetch,
                         std::string_view newsHost) {
    ThreadKey key;
    const std::string marker = CommentViewerMarker(newsHost);
    if (text::FindText(address, marker, 0, true) != std::string_view::npos) {
        key.channel = QueryValue(address, "channel");
        key.newsid = QueryValue(address, "newsid");
        return key;
    }
    // A failed fetch gives an empty page, and both fields then stay empty.
    const std::string page = fetch(std::string(address));
    key.channel = text::TextBetween(page, "channel:'", "'");
    key.newsid = text::TextBetween(page, "newsid:'", "'");
    if (key.channel.empty()) {
        key.channel = text::TextBetween(page, "channel:''", "''");
    }
    if (key.newsid.empty()) {
        key.newsid = text::TextBetween(page, "newsid:''", "''");
    }
    return key;
}

std::string QueryValue(std::string_view address, std::string_view key) {
    const std::string left = std::string(key) + "=";
    // The value runs up to the next "&"; when that gives nothing, it runs to the end, so in
    // "x?channel=gn&newsid=7" channel gives "gn" and newsid gives "7".
    std::string value = text::TextBetween(address, left, "&");
    if (value.empty()) {
        value = text::TextBetween(address, left, "");
    }
    return value;
}

}  // namespace tidewell::collect
