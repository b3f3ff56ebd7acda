#include "PluginDriver.h"

#include <cstdlib>
#include <fstream>

namespace velmora::scenarios {

std::vector<U16> Listing::Names() const {
  std::vector<U16> names;
  for (const Entry& entry : entries) names.push_back(entry.name);
  return names;
}

const Entry* Listing::Find(const U16& name) const {
  for (const Entry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

U16 U(const std::string& ascii) { return U16(ascii.begin(), ascii.end()); }

std::string Utf8(const U16& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {
int PortFrom(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : 0;
}
}  // namespace

TestServer TestServer::FromEnvironment() {
  TestServer server{PortFrom("VELMORA_TEST_HTTP_PORT"), PortFrom("VELMORA_TEST_HTTPS_PORT"),
                    PortFrom("VELMORA_TEST_HTTPS_UNTRUSTED_PORT")};
  server.h2 = PortFrom("VELMORA_TEST_H2_PORT");
  server.h2OneStream = PortFrom("VELMORA_TEST_H2_ONE_STREAM_PORT");
  server.h2Goaway = PortFrom("VELMORA_TEST_H2_GOAWAY_PORT");
  if (const char* log = std::getenv("VELMORA_TEST_REQUEST_LOG")) {
#if defined(_WIN32)
    // Under Wine the machine's own folders are drive Z:.
    server.requestLog = std::filesystem::path(std::string("Z:") + log);
#else
    server.requestLog = log;
#endif
  }
  return server;
}

namespace {

// The one reader of the server's request log: the lines that `match`.
template <typename Match>
std::optional<size_t> CountLogged(const std::filesystem::path& log, Match match) {
  if (log.empty()) return std::nullopt;
  std::ifstream in(log, std::ios::binary);
  size_t count = 0;
  for (std::string line; std::getline(in, line);) {
    if (match(line)) ++count;
  }
  return count;
}

}  // namespace

std::optional<size_t> TestServer::Received(const std::string& requestLine) const {
  return CountLogged(requestLog, [&](const std::string& line) { return line == requestLine; });
}

std::optional<size_t> TestServer::ReceivedStartingWith(const std::string& prefix) const {
  return CountLogged(requestLog, [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

bool TestServer::OpenGate(const std::string& gate) const {
  return GetFromTestServer(http, "/gate-open/" + gate).has_value();
}

std::string TestServer::AnswerEnd(const std::string& key) const {
  return GetFromTestServer(http, "/answer-end/" + key).value_or(std::string());
}

std::optional<std::string> BodyOf200(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 200 ", 0) != 0 && answer.rfind("HTTP/1.0 200 ", 0) != 0) return std::nullopt;
  const size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  return answer.substr(end + 4);
}

U16 TestServer::Http(const std::string& path) const {
  return U("http://127.0.0.1:" + std::to_string(http) + path);
}
U16 TestServer::Https(const std::string& path) const {
  return U("https://localhost:" + std::to_string(https) + path);
}
U16 TestServer::HttpsUntrusted(const std::string& path) const {
  return U("https://localhost:" + std::to_string(httpsUntrusted) + path);
}
U16 TestServer::OnTls(int port, const std::string& path) const {
  return U("https://localhost:" + std::to_string(port) + path);
}

}  // namespace velmora::scenarios
