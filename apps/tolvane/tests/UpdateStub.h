/*
 * Listens on a loopback port with a background thread that takes one connection at a time, reads
 * the request, counts it, replies and closes. The socket is listening before the constructor
 * returns, so a client may connect at once. The status, body and socket are set before the thread
 * starts; only the atomic stop flag and request count change while it runs.
 */
#pragma once
// Test helper: a one-answer HTTP server on 127.0.0.1 for the update check. It
// answers every request with the same status line and body until it goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class UpdateStub {
public:
  UpdateStub(std::string status, std::string body)
      : status_(std::move(status)), body_(std::move(body)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one.
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener_, 4);
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~UpdateStub() {
    stop_ = true;
    // Joined before the close, so that Serve never polls a closed descriptor.
    thread_.join();
    close(listener_);
  }
  UpdateStub(const UpdateStub&) = delete;
  UpdateStub& operator=(const UpdateStub&) = delete;

  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/checkforupdate2/";
  }
  int Requests() const { return requests_; }

  // An address on this machine where nothing listens.
  static std::string ClosedUrl() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/checkforupdate2/";
  }

private:
  void Serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The 50 ms timeout bounds how long an idle loop takes to notice stop_.
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[1024];
      // Stops at the blank line ending the headers; silence for 2 s, a hang-up or 16384 bytes also
      // end it, and the request is still counted and answered.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        pollfd readable{client, POLLIN, 0};
        if (poll(&readable, 1, 2000) <= 0) break;
        const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      ++requests_;
      const std::string reply = "HTTP/1.1 " + status_ +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
      // MSG_NOSIGNAL turns a client's early hang-up into an error return instead of a SIGPIPE that
      // would end the test program.
      send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(client);
    }
  }

  std::string status_, body_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};
