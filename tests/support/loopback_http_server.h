#pragma once

// A one-file HTTP server on 127.0.0.1 for tests: answers every request with a fixed
// status (optionally after a delay), or accepts and never answers. Records request lines and
// counts the answers it sends. Each connection has a thread of its own, so that checks made at
// the same time all get their answer after the same delay.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvell::test
{
class LoopbackHttpServer
{
public:
    enum class Mode
    {
        answer,
        neverAnswer
    };

    explicit LoopbackHttpServer(int answerStatus, Mode answerMode = Mode::answer,
                                std::chrono::milliseconds answerDelay = {})
        : status(answerStatus), mode(answerMode), delay(answerDelay)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        worker = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer()
    {
        running = false;
        worker.join();
        for (auto& connection : connections)
            connection.join();
        for (int fd : openConnections)
            ::close(fd);
        ::close(listener);
    }

    std::string baseAddress() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::vector<std::string> requestLines() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    // Answers sent so far; a client that has read its answer is counted.
    int answersSent() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return answers;
    }

    // A port nothing listens on: bound, then closed again.
    static std::string refusedAddress()
    {
        LoopbackHttpServer probe(200);
        return probe.baseAddress();
    }

private:
    void serve()
    {
        while (running)
        {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            connections.emplace_back([this, fd] { handle(fd); });
        }
    }

    void handle(int fd)
    {
        std::string request;
        char buffer[1024];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline &&
               running)
        {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(request.substr(0, request.find("\r\n")));
            if (mode == Mode::neverAnswer)
            {
                openConnections.push_back(fd); // held open, silent, until the server goes
                return;
            }
        }
        const auto until = std::chrono::steady_clock::now() + delay;
        while (running && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string response = "HTTP/1.1 " + std::to_string(status) +
                                     " Status\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        {
            // Counted before it leaves, so that whoever has read it also sees the count.
            const std::lock_guard<std::mutex> lock(mutex);
            ++answers;
        }
        ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    const int status;
    const Mode mode;
    const std::chrono::milliseconds delay;
    int listener = -1;
    int port = 0;
    std::atomic<bool> running{true};
    mutable std::mutex mutex;
    std::vector<int> openConnections;     // guarded by mutex
    std::vector<std::string> lines;       // guarded by mutex
    int answers = 0;                      // guarded by mutex
    std::vector<std::thread> connections; // the worker's own
    std::thread worker;
};
} // namespace tarvell::test
