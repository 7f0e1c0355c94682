#include "page_server.h"

#include <microhttpd.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "event_streams.h"
#include "events.h"
#include "page_files.h"
#include "request_deadlines.h"

namespace view {

namespace {

using Clock = std::chrono::steady_clock;

// Connections served at once: the event streams and room beside them for the page's files
// and for streams told that the view is full. More wait in the system's backlog.
constexpr std::size_t kConnectionLimit = static_cast<std::size_t>(kEventStreamLimit) * 2;
// Every connection's memory, the request line and headers included: a longer request is
// refused with 414 or 431 before the program sees it.
constexpr std::size_t kConnectionMemory = std::size_t{16} * 1024;
// A connection that neither sends nor takes a byte for this long is closed.
constexpr unsigned kIdleSeconds = 10;
// The time for a whole request's headers, from the connect or the end of the last answer.
constexpr std::chrono::milliseconds kHeaderTime(5000);
// The most arguments a query may have; no path here takes one, and every one is ignored.
constexpr int kMostArguments = 100;
// What the system holds for sending on each connection: a page that reads slowly has at most
// this much of old events queued for it (some 90, 0.75 s of a stream of 120 frames a second)
// before the view skips it to the newest frame. Ample for the page's files.
constexpr int kSendBuffer = 64 * 1024;
// How often the waiting event streams are looked at, for those owed a comment.
constexpr std::chrono::milliseconds kKeepAliveLook(250);
// When a page told that the view is full tries again.
constexpr int kFullRetryMs = 5000;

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

// A fixed answer and its status.
struct Answer {
  unsigned status = 0;
  MHD_Response* response = nullptr;
};

// Everything the answers and the event loop need, made once as the server starts.
struct PageServer::Site {
  AllowedHosts hosts;
  RequestDeadlines deadlines{kHeaderTime};
  EventStreams streams;
  int listener = -1;
  int wake = -1;  // an eventfd: the feed changed, or the loop is to stop
  int loop = -1;  // the loop's epoll set
  bool accepting = false;
  std::size_t set_aside_at = 0;  // the connections open when the listener was set aside
  Clock::time_point set_aside_when;
  std::atomic<bool> stopping{false};
  std::vector<std::pair<const char*, MHD_Response*>> files;
  Answer not_found;
  Answer not_allowed;
  Answer has_body;
  Answer no_host;
  Answer two_lengths;
  Answer nul_in_path;
  Answer long_query;
  Answer misdirected;
  Answer foreign_origin;
  Answer full;
  Answer events_head;
  std::string full_event;  // the full answer's bytes

  Site(AllowedHosts allowed, const FrameFeed& feed) : hosts(std::move(allowed)), streams(feed) {}
  [[nodiscard]] std::vector<Answer*> refusals() {
    return {&not_found,  &not_allowed, &has_body,       &no_host, &two_lengths, &nul_in_path,
            &long_query, &misdirected, &foreign_origin, &full,    &events_head};
  }
};

namespace {

using Site = PageServer::Site;

// The request target as it came, before MHD splits off its query: where its text, as far as
// a C string reaches, ends, and whether its query has too many arguments.
struct Target {
  const char* end = nullptr;
  bool long_query = false;
};

// MHD's first look at a request, its target as sent, before it reads the query's arguments:
// libmicrohttpd 0.9.75 closes a connection without an answer when they outgrow its memory,
// so the query, which no path here takes, is cut at its '?' and only counted.
void* look_at_target(void* /*cls*/, const char* uri, MHD_Connection* /*connection*/) {
  if (uri == nullptr) return nullptr;  // no target at all, which MHD refuses by itself
  auto* target = new Target{uri + std::strlen(uri)};
  if (char* query = const_cast<char*>(std::strchr(uri, '?')); query != nullptr) {
    target->long_query = std::count(query, const_cast<char*>(target->end), '&') >= kMostArguments;
    query[1] = '\0';  // MHD's own buffer, a line it has not split yet: it then reads none
  }
  return target;
}

MHD_Result queue(MHD_Connection* connection, const Answer& answer) {
  return MHD_queue_response(connection, answer.status, answer.response);
}

// An event stream for one more page, or, with kEventStreamLimit of them served, the event
// that says so, which ends at once and brings the page back later.
MHD_Result queue_events(MHD_Connection* connection, Site& site) {
  if (site.streams.full()) return queue(connection, site.full);
  MHD_Response* response = site.streams.open(connection);
  if (response == nullptr) return MHD_NO;
  (void)MHD_add_response_header(response, "Content-Type", "text/event-stream");  // see above
  add_safety_headers(response);
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

// Whether the request announces a body, which no request here has.
bool has_body(MHD_Connection* connection) {
  const char* length =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  const char* coding =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
  return coding != nullptr || (length != nullptr && std::strcmp(length, "0") != 0);
}

// How many Content-Length headers the request has: with two, MHD reads the first, and a
// server or proxy before it may have read the other, so that the two disagree where the
// next request starts.
int content_lengths(MHD_Connection* connection) {
  int count = 0;
  (void)MHD_get_connection_values(  // the count comes through the closure
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind /*kind*/, const char* key, const char* /*value*/) {
        if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) ++*static_cast<int*>(cls);
        return MHD_YES;
      },
      &count);
  return count;
}

// Whether the target held a NUL byte, which ends the path MHD gives where the line goes on:
// MHD puts the version right after the target, so it starts just past the target's end.
bool nul_in_target(const Target* target, const char* version) {
  return target != nullptr && version[0] != '\0' && version != target->end + 1;
}

// MHD's handler of a request, called once its headers are in: GET or HEAD of a known path
// for a host the view is served under, or a refusal that closes the connection.
MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* version, const char* /*upload_data*/,
                  std::size_t* /*upload_data_size*/, void** request) {
  Site& site = *static_cast<Site*>(cls);
  site.deadlines.answering(connection);
  const auto* target = static_cast<const Target*>(*request);
  if (nul_in_target(target, version)) return queue(connection, site.nul_in_path);
  if (target != nullptr && target->long_query) return queue(connection, site.long_query);
  const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  if (host == nullptr) return queue(connection, site.no_host);
  if (content_lengths(connection) > 1) return queue(connection, site.two_lengths);
  if (!site.hosts.host(host)) return queue(connection, site.misdirected);
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
      std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
    return queue(connection, site.not_allowed);
  }
  if (has_body(connection)) return queue(connection, site.has_body);
  if (std::strcmp(url, "/events") == 0) {
    const char* origin =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ORIGIN);
    if (origin != nullptr && !site.hosts.origin(origin)) {
      return queue(connection, site.foreign_origin);
    }
    // The stream's headers alone: libmicrohttpd 0.9.75 would end a stream of unknown size
    // with a last chunk even for HEAD, where no body may come.
    if (std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0) return queue(connection, site.events_head);
    return queue_events(connection, site);
  }
  for (const auto& [path, response] : site.files) {
    if (std::strcmp(url, path) == 0) return MHD_queue_response(connection, MHD_HTTP_OK, response);
  }
  return queue(connection, site.not_found);
}

// MHD's word that a request is done, however it ended: the next one's time starts.
void request_done(void* cls, MHD_Connection* connection, void** request,
                  MHD_RequestTerminationCode /*how*/) {
  delete static_cast<Target*>(*request);
  *request = nullptr;
  static_cast<Site*>(cls)->deadlines.answered(connection);
}

// MHD's word of a connection accepted or closed, for the time its requests have.
void connection_changed(void* cls, MHD_Connection* connection, void** /*socket_context*/,
                        MHD_ConnectionNotificationCode change) {
  RequestDeadlines& deadlines = static_cast<Site*>(cls)->deadlines;
  if (change == MHD_CONNECTION_NOTIFY_CLOSED) {
    deadlines.closed(connection);
    return;
  }
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info != nullptr) deadlines.accepted(connection, info->connect_fd);
}

// MHD's unescaper of paths, which leaves them as they came: no file here has a name that
// needs escapes, so "/view%2ejs" or "/view.js%00" names none of them.
std::size_t keep_as_sent(void* /*cls*/, MHD_Connection* /*connection*/, char* text) {
  return std::strlen(text);
}

// A refusal: its status, its text, and the end of the connection after it, as a refused
// request may have more on its way that is not read.
Answer refusal(unsigned status, const char* text) {
  Answer answer{status, fixed_response(text, std::strlen(text), "text/plain; charset=utf-8")};
  // Ignored: see add_safety_headers.
  if (answer.response != nullptr)
    (void)MHD_add_response_header(answer.response, "Connection", "close");
  return answer;
}

// Watches fd in the loop's set for bytes to read, or no longer; false if the system refused.
bool watch(int loop, int fd, bool on) {
  epoll_event want{};
  want.events = EPOLLIN;
  want.data.fd = fd;
  return epoll_ctl(loop, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &want) == 0;
}

// Hands the connections waiting on the listener to MHD, up to the limit; at the limit, or
// out of descriptors, the listener is set aside until a connection ends, so that more wait
// in the system's backlog, not reset, and none is tried in a spin.
void accept_waiting(Site& site, MHD_Daemon* daemon) {
  while (site.deadlines.size() < kConnectionLimit) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const int fd = accept4(site.listener, reinterpret_cast<sockaddr*>(&peer), &size,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // None waiting, or one that went before it was taken: the next wake tries again.
      if (errno != EMFILE && errno != ENFILE) return;
      break;
    }
    // Ignored: without the bound the connection is served all the same, only with more
    // old events queued for a slow page.
    (void)bound_send_buffer(static_cast<SOCKET>(fd), kSendBuffer);
    // Ignored: MHD closes a connection it cannot take, and the page then tries again.
    (void)MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&peer), size);
  }
  site.set_aside_at = site.deadlines.size();
  site.set_aside_when = Clock::now();
  site.accepting = !watch(site.loop, site.listener, false);
}

// The web side's one thread: it takes connections, runs MHD, lets the event streams go on
// when the feed changes or a comment is owed, and ends connections past their time, until
// it is told to stop.
void serve(Site& site, MHD_Daemon* daemon) {
  Clock::time_point next_look = Clock::now() + kKeepAliveLook;
  while (!site.stopping) {
    Clock::time_point now = Clock::now();
    Clock::time_point next = std::min(site.deadlines.expire(now), next_look);
    MHD_UNSIGNED_LONG_LONG mhd_ms = 0;
    if (MHD_get_timeout(daemon, &mhd_ms) == MHD_YES) {
      next = std::min(next, now + std::chrono::milliseconds(mhd_ms));
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    epoll_event ready[4];
    const int count =
        epoll_wait(site.loop, ready, 4, static_cast<int>(std::max<long long>(0, wait)));
    if (count < 0 && errno != EINTR) {
      std::fprintf(stderr, "joint_view: the page is no longer served: epoll_wait() error %d\n",
                   errno);
      break;
    }
    bool changed = false;
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.fd == site.wake) {
        eventfd_t changes = 0;
        // Ignored: it is read only to be emptied, and what it counts is known already.
        (void)eventfd_read(site.wake, &changes);
        changed = true;
      } else if (ready[i].data.fd == site.listener) {
        accept_waiting(site, daemon);
      }
    }
    if (changed) site.streams.feed_changed();
    now = Clock::now();
    if (now >= next_look) {
      site.streams.keep_alive(now);
      next_look = now + kKeepAliveLook;
    }
    (void)MHD_run(daemon);  // ignored: MHD says no only to a daemon not run this way
    // Once a connection has ended; and out of descriptors, which need not be the
    // connections', a second later too.
    if (!site.accepting && (site.deadlines.size() < site.set_aside_at ||
                            (site.deadlines.size() < kConnectionLimit &&
                             now - site.set_aside_when >= std::chrono::seconds(1)))) {
      site.accepting = watch(site.loop, site.listener, true);
    }
  }
  site.streams.end_all();
  (void)MHD_run(daemon);  // the streams' ends; ignored, as above
}

}  // namespace

PageServer::PageServer(SOCKET listener, FrameFeed& feed, const AllowedHosts& hosts)
    : site_(std::make_unique<Site>(hosts, feed)) {
  Site& site = *site_;
  site.listener = static_cast<int>(listener);
  for (std::size_t i = 0; i < kPageFileCount; ++i) {
    site.files.emplace_back(
        kPageFiles[i].path,
        fixed_response(kPageFiles[i].bytes, kPageFiles[i].size, kPageFiles[i].type));
  }
  site.not_found = {MHD_HTTP_NOT_FOUND,
                    fixed_response("not found\n", 10, "text/plain; charset=utf-8")};
  site.not_allowed = refusal(MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD are served here\n");
  site.has_body = refusal(MHD_HTTP_BAD_REQUEST, "a request here carries no body\n");
  site.no_host = refusal(MHD_HTTP_BAD_REQUEST, "a request names its host in Host\n");
  site.two_lengths = refusal(MHD_HTTP_BAD_REQUEST, "a request has one Content-Length at most\n");
  site.nul_in_path = refusal(MHD_HTTP_BAD_REQUEST, "a path holds no NUL byte\n");
  site.long_query = refusal(MHD_HTTP_URI_TOO_LONG, "a query has at most 100 arguments here\n");
  site.misdirected =
      refusal(MHD_HTTP_MISDIRECTED_REQUEST, "joint_view is not served under that host\n");
  site.foreign_origin =
      refusal(MHD_HTTP_FORBIDDEN, "the event stream is for joint_view's own page\n");
  site.full_event = "retry: " + std::to_string(kFullRetryMs) +
                    "\n\nevent: full\ndata: {\"streams\":" + std::to_string(kEventStreamLimit) +
                    ",\"retry_ms\":" + std::to_string(kFullRetryMs) + "}\n\n";
  site.full = {MHD_HTTP_OK,
               fixed_response(site.full_event.data(), site.full_event.size(), "text/event-stream")};
  site.events_head = {MHD_HTTP_OK, fixed_response("", 0, "text/event-stream")};
  std::vector<Answer*> refusals = site.refusals();
  const bool made = std::all_of(site.files.begin(), site.files.end(),
                                [](const auto& file) { return file.second != nullptr; }) &&
                    std::all_of(refusals.begin(), refusals.end(),
                                [](const Answer* answer) { return answer->response != nullptr; });
  if (!made) return;
  // Ignored, each: see add_safety_headers.
  (void)MHD_add_response_header(site.not_allowed.response, "Allow", "GET, HEAD");
  (void)MHD_add_response_header(site.full.response, "Connection", "close");
  // Run from the loop's thread, over epoll, its connections handed to it by the loop: an
  // event stream waits suspended, and costs nothing while it does. Not strict for the
  // client: its one check more, a Host header, is the handler's, as libmicrohttpd 0.9.75
  // answers a request without one with two status lines.
  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr,
      answer, site_.get(), MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(kConnectionLimit),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT,
      kIdleSeconds, MHD_OPTION_STRICT_FOR_CLIENT, 0, MHD_OPTION_UNESCAPE_CALLBACK, keep_as_sent,
      nullptr, MHD_OPTION_URI_LOG_CALLBACK, look_at_target, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
      request_done, site_.get(), MHD_OPTION_NOTIFY_CONNECTION, connection_changed, site_.get(),
      MHD_OPTION_END);
  if (daemon_ == nullptr) return;
  const MHD_DaemonInfo* mhd = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  site.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  site.loop = epoll_create1(EPOLL_CLOEXEC);
  site.accepting = true;
  if (mhd == nullptr || site.wake < 0 || site.loop < 0 || !make_non_blocking(listener) ||
      !watch(site.loop, site.wake, true) || !watch(site.loop, mhd->epoll_fd, true) ||
      !watch(site.loop, site.listener, true)) {
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    return;
  }
  feed.on_change([wake = site.wake, &streams = site.streams] {
    // Ignored: it fails only when the count is full, and a wake is then pending anyway.
    if (streams.watched()) (void)eventfd_write(wake, 1);
  });
  loop_ = std::thread([this] { serve(*site_, daemon_); });
}

PageServer::~PageServer() {
  if (loop_.joinable()) {
    site_->stopping = true;
    (void)eventfd_write(site_->wake, 1);  // ignored: see the feed's wake
    loop_.join();
  }
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  for (const int fd : {site_->loop, site_->wake, site_->listener}) {
    if (fd >= 0) (void)close(fd);  // ignored: nothing is left to do with them
  }
  for (const auto& file : site_->files) {
    if (file.second != nullptr) MHD_destroy_response(file.second);
  }
  for (const Answer* answer : site_->refusals()) {
    if (answer->response != nullptr) MHD_destroy_response(answer->response);
  }
}

}  // namespace view
