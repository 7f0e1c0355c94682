#include "page_server.h"

#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "page_files.h"

namespace view {

namespace {

// Pages at once, each an event stream and its few files: more wait in the backlog.
constexpr unsigned kConnectionLimit = 32;
// Every connection's memory, the request line and headers included: a longer request is
// refused with 414 or 431 before the program sees it.
constexpr std::size_t kConnectionMemory = std::size_t{16} * 1024;
// A connection that neither sends nor takes a byte for this long is closed.
constexpr unsigned kIdleSeconds = 10;
// The longest an event stream goes without a byte; the comment it then sends lets a page
// that has gone be noticed.
constexpr std::chrono::milliseconds kKeepAlive(1000);

// The headers of every answer: nothing is cached or framed elsewhere, no type is guessed,
// and the page runs only its own files, which come from here.
void add_safety_headers(MHD_Response* response) {
  // Ignored, each: MHD refuses a header only for a name or value it cannot send, and these
  // are fixed ones.
  (void)MHD_add_response_header(response, "Cache-Control", "no-store");
  (void)MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  (void)MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  (void)MHD_add_response_header(response, "Content-Security-Policy",
                                "default-src 'self'; base-uri 'none'; form-action 'none'; "
                                "frame-ancestors 'none'");
}

// A fixed answer: a file of the page, or a short text for a refusal.
MHD_Response* fixed_response(const void* bytes, std::size_t size, const char* type) {
  MHD_Response* response =
      MHD_create_response_from_buffer(size, const_cast<void*>(bytes), MHD_RESPMEM_PERSISTENT);
  if (response == nullptr) return nullptr;
  (void)MHD_add_response_header(response, "Content-Type", type);  // ignored: see above
  add_safety_headers(response);
  return response;
}

}  // namespace

// Everything the answers need, made once as the server starts.
struct PageServer::Site {
  FrameFeed* feed = nullptr;
  std::vector<std::pair<const char*, MHD_Response*>> files;
  MHD_Response* not_found = nullptr;
  MHD_Response* not_allowed = nullptr;
  MHD_Response* has_body = nullptr;
};

namespace {

using Site = PageServer::Site;

const char kNotFound[] = "not found\n";
const char kNotAllowed[] = "only GET is served here\n";
const char kHasBody[] = "a GET here carries no body\n";

// One page's event stream: how far it has got, and the part of an event not yet sent.
struct EventStream {
  FrameFeed* feed;
  FrameFeed::Cursor cursor;
  std::string pending = "retry: 1000\n\n";  // a page that lost the stream tries again soon
};

// MHD's reader of an event stream, on the connection's own thread: it waits for the next
// events, and sends a comment when none came for a while.
ssize_t read_events(void* cls, std::uint64_t /*pos*/, char* buf, std::size_t max) {
  auto* events = static_cast<EventStream*>(cls);
  if (events->pending.empty()) {
    if (!events->feed->next(events->cursor, kKeepAlive, events->pending)) {
      return MHD_CONTENT_READER_END_OF_STREAM;
    }
    if (events->pending.empty()) events->pending = ":\n\n";
  }
  const std::size_t n = std::min(max, events->pending.size());
  std::copy_n(events->pending.data(), n, buf);
  events->pending.erase(0, n);
  return static_cast<ssize_t>(n);
}

void free_events(void* cls) { delete static_cast<EventStream*>(cls); }

MHD_Result queue_events(MHD_Connection* connection, FrameFeed& feed) {
  // The response owns it once made, and frees it with free_events.
  auto* events = new EventStream{&feed, {}};
  MHD_Response* response =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, read_events, events, free_events);
  if (response == nullptr) {
    delete events;
    return MHD_NO;
  }
  (void)MHD_add_response_header(response, "Content-Type", "text/event-stream");  // see above
  add_safety_headers(response);
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

// Whether the request announces a body, which no GET here has.
bool has_body(MHD_Connection* connection) {
  const char* length =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  const char* coding =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
  return coding != nullptr || (length != nullptr && std::strcmp(length, "0") != 0);
}

// MHD's handler of a request, called once its headers are in: GET of a known path, or a
// refusal that closes the connection.
MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*upload_data*/,
                  std::size_t* /*upload_data_size*/, void** /*request*/) {
  const Site& site = *static_cast<const Site*>(cls);
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0) {
    return MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, site.not_allowed);
  }
  if (has_body(connection)) {
    return MHD_queue_response(connection, MHD_HTTP_BAD_REQUEST, site.has_body);
  }
  if (std::strcmp(url, "/events") == 0) return queue_events(connection, *site.feed);
  for (const auto& [path, response] : site.files) {
    if (std::strcmp(url, path) == 0) return MHD_queue_response(connection, MHD_HTTP_OK, response);
  }
  return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, site.not_found);
}

// MHD's unescaper of paths, which leaves them as they came: no file here has a name that
// needs escapes, so "/view%2ejs" or "/view.js%00" names none of them.
std::size_t keep_as_sent(void* /*cls*/, MHD_Connection* /*connection*/, char* text) {
  return std::strlen(text);
}

}  // namespace

PageServer::PageServer(SOCKET listener, FrameFeed& feed) : site_(std::make_unique<Site>()) {
  Site& site = *site_;
  site.feed = &feed;
  for (std::size_t i = 0; i < kPageFileCount; ++i) {
    site.files.emplace_back(
        kPageFiles[i].path,
        fixed_response(kPageFiles[i].bytes, kPageFiles[i].size, kPageFiles[i].type));
  }
  const char* text = "text/plain; charset=utf-8";
  site.not_found = fixed_response(kNotFound, sizeof kNotFound - 1, text);
  site.not_allowed = fixed_response(kNotAllowed, sizeof kNotAllowed - 1, text);
  site.has_body = fixed_response(kHasBody, sizeof kHasBody - 1, text);
  const bool made = std::all_of(site.files.begin(), site.files.end(),
                                [](const auto& file) { return file.second != nullptr; }) &&
                    site.not_found != nullptr && site.not_allowed != nullptr &&
                    site.has_body != nullptr;
  if (!made) return;
  // A refused request may have a body on its way, which is not read: the connection ends.
  // Ignored, each: see add_safety_headers.
  (void)MHD_add_response_header(site.not_allowed, "Connection", "close");
  (void)MHD_add_response_header(site.has_body, "Connection", "close");
  (void)MHD_add_response_header(site.not_allowed, "Allow", "GET");
  // One thread per connection: an event stream's reader may then wait for the next frame.
  daemon_ = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0, nullptr,
      nullptr, answer, site_.get(), MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listener),
      MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_STRICT_FOR_CLIENT,
      1, MHD_OPTION_UNESCAPE_CALLBACK, keep_as_sent, nullptr, MHD_OPTION_END);
}

PageServer::~PageServer() {
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  for (const auto& file : site_->files) {
    if (file.second != nullptr) MHD_destroy_response(file.second);
  }
  for (MHD_Response* response : {site_->not_found, site_->not_allowed, site_->has_body}) {
    if (response != nullptr) MHD_destroy_response(response);
  }
}

}  // namespace view
