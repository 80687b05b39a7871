#pragma once

// A private Xvfb for tests that read pixels off the screen or move the pointer, so that
// windows and pointers of tests running in parallel never meet. The server picks a free
// display number itself (-displayfd) and dies with the test process.
class PrivateXServer {
public:
    PrivateXServer() = default;
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Starts the server with one screen ("1024x768x24") and points DISPLAY at it.
    bool start(const char* screen);

private:
    int m_pid = -1;
};
