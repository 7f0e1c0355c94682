#include "allowed_hosts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

namespace view {

namespace {

std::string dotted(const unsigned char (&address)[4]) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Whether one of the machine's IPv4 addresses, as the interfaces have them now, is dotted.
// Looked up each time, as an address can come and go (DHCP, a VPN) while the view runs.
bool own_address(const std::string& dotted) {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;  // refused: no address is known to be ours
  bool found = false;
  for (const ifaddrs* i = interfaces; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    found = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr && dotted == text;
  }
  freeifaddrs(interfaces);
  return found;
}

}  // namespace

AllowedHosts::AllowedHosts(const unsigned char (&address)[4], int port, bool any_host)
    : address_(dotted(address)),
      loopback_(address[0] == 127),
      every_address_(address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0),
      port_(std::to_string(port)),
      any_host_(any_host) {}

bool AllowedHosts::name(const std::string& name) const {
  if (name == address_) return true;
  if ((loopback_ || every_address_) && name == "localhost") return true;
  if (loopback_ && name == "127.0.0.1") return true;
  return every_address_ && own_address(name);
}

bool AllowedHosts::host(const std::string& value) const {
  if (any_host_) return true;
  const std::size_t colon = value.rfind(':');
  const std::string port = colon == std::string::npos ? "80" : value.substr(colon + 1);
  return port == port_ && name(lower_case(value.substr(0, colon)));
}

bool AllowedHosts::origin(const std::string& value) const {
  if (any_host_) return true;
  const std::string scheme = "http://";
  return value.rfind(scheme, 0) == 0 && host(value.substr(scheme.size()));
}

}  // namespace view
