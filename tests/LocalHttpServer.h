// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_LOCAL_HTTP_SERVER_H
#define ORVANTA_LOCAL_HTTP_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// Python's HTTP server over a folder, on 127.0.0.1 at a port free when it
// starts; stopped by its process id when the object goes.
class LocalHttpServer
{
public:
    explicit LocalHttpServer(const std::string &folder) : m_port(freePort())
    {
        if (m_port == 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            // It ends with the test, however the test ends, and keeps none
            // of the test's output streams open after it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, 1);
                dup2(quiet, 2);
                close(quiet);
            }
            const std::string port = std::to_string(m_port);
            execl("/usr/bin/python3", "python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1",
                  "--directory", folder.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100 && !answers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~LocalHttpServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    // Why the server is not there, or empty when it answers.
    std::string missing() const
    {
        if (access("/usr/bin/python3", X_OK) != 0) return "no /usr/bin/python3 to serve files over HTTP";
        return answers() ? "" : "python3 -m http.server did not answer on 127.0.0.1:" + std::to_string(m_port);
    }
    std::string address(const std::string &name) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name;
    }
    // A port that nothing listens on.
    static int freePort()
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        int port = 0;
        if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
            && getsockname(s, reinterpret_cast<sockaddr *>(&a), &size) == 0) {
            port = ntohs(a.sin_port);
        }
        if (s >= 0) close(s);
        return port;
    }

private:
    bool answers() const
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = s >= 0 && connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (s >= 0) close(s);
        return up;
    }

    int m_port = 0;
    pid_t m_pid = -1;
};

#endif
