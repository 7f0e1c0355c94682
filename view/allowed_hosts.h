// Which hosts a request may name: a page of another site whose name is made to point at this
// machine (DNS rebinding) still names its own host in Host and Origin, so the view answers only
// the names it is served under.
#ifndef VIEW_ALLOWED_HOSTS_H
#define VIEW_ALLOWED_HOSTS_H

#include <string>

namespace view {

class AllowedHosts {
 public:
  // For a page served on address (4 bytes, network order) and port; with any_host, every
  // host is allowed.
  AllowedHosts(const unsigned char (&address)[4], int port, bool any_host);

  // Whether a Host header's value names the view: an address it is served on, or localhost,
  // 127.0.0.1 and the address itself when that is a loopback one, or with 0.0.0.0 any
  // address of the machine's own interfaces; and its port (80 when none is given).
  [[nodiscard]] bool host(const std::string& value) const;

  // Whether an Origin header's value is the view's own page: "http://" and an allowed host.
  [[nodiscard]] bool origin(const std::string& value) const;

 private:
  // Whether name, lower-cased, is one the view is served under.
  [[nodiscard]] bool name(const std::string& name) const;

  std::string address_;  // dotted, as a browser writes it
  bool loopback_;
  bool every_address_;  // 0.0.0.0: the machine's own addresses, looked up at each request
  std::string port_;
  bool any_host_;
};

}  // namespace view

#endif
