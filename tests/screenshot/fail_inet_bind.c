/* Preloaded into the program under test: every bind of an IPv4 socket fails with
 * EADDRNOTAVAIL, as on a machine without a loopback address, so the hub link cannot
 * make its listener. Other sockets (the X server's) bind as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/socket.h>

int bind(int fd, const struct sockaddr* address, socklen_t length)
{
    static int (*real_bind)(int, const struct sockaddr*, socklen_t);
    if (address != NULL && address->sa_family == AF_INET) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    if (real_bind == NULL)
        real_bind = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "bind");
    return real_bind(fd, address, length);
}
