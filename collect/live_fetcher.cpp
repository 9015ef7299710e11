/*
 * Fetches pages over the network with one request object, made at construction. The run's stop
 * flag can end a fetch in progress. Status and body are filled in only when a reply was received.
 */
#include "collect/live_fetcher.h"

#include "web/retry_after.h"

namespace tidewell::collect {

LiveFetcher::LiveFetcher(const StopRequest& stop) : stop_(stop) {
    request_.CreateRequest();
    request_.SetStopFlag(&stop_.Flag());
}

PageReply LiveFetcher::Fetch(const PageRequest& page) {
    PageReply reply;
    reply.received = request_.FetchReply(page.address);
    reply.stopped = request_.LastFetchStopped();
    if (reply.received) {
        reply.status = request_.Status();
        reply.body = request_.TakeResponseBody();
        // Retry-After is read only for 429 and 503. Otherwise retryAfterSeconds keeps its
        // PageReply default.
        if (reply.status == 429 || reply.status == 503) {
            reply.retryAfterSeconds =
                web::RetryAfterSeconds(request_.GetResponseHeader("Retry-After"));
        }
    }
    return reply;
}

}  // namespace tidewell::collect
