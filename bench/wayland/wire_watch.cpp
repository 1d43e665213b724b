/*
 * Relays one Wayland client's connection to the real compositor and notes when the client first
 * commits the expected page. A worker thread accepts the client, passes bytes and descriptors both
 * ways, and decodes the client's side after forwarding it. The decoder follows object ids from
 * registry to buffers, then compares the toplevel's committed shared memory with the page. The
 * caller begins with serve, may wait on the flag with waitForPage, and collects the results with
 * finish, which joins the thread first.
 */
#include "wire_watch.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace bench {

namespace {

// The requests followed, by interface, with their opcodes (the order of the
// requests in each interface's protocol description).
enum : std::uint16_t {
    // Values repeat because an opcode has meaning only together with the interface of the object
    // it is sent to; handle picks the interface first.
    displayGetRegistry = 1,
    registryBind = 0,
    compositorCreateSurface = 0,
    shmCreatePool = 0,
    poolCreateBuffer = 0,
    poolDestroy = 1,
    poolResize = 2,
    bufferDestroy = 0,
    surfaceDestroy = 0,
    surfaceAttach = 1,
    surfaceCommit = 6,
    shellGetXdgSurface = 2,
    xdgSurfaceDestroy = 0,
    xdgSurfaceGetToplevel = 1,
};

// The display has this id from the start of a connection, so no request creates it and handle
// tests for it before looking in kinds.
constexpr std::uint32_t displayId = 1;

// Owns the descriptor and the mapping of one shared-memory pool. Buffers hold it by shared_ptr, so
// both are released when the last holder goes.
struct Pool {
    int fd = -1;
    std::size_t size = 0;
    void* memory = nullptr;
    std::size_t mapped = 0;

    // Maps on first use and again after a resize: a pool grown from 1228800 to 2457600 bytes has
    // mapped != size, so the old mapping is dropped and a new one made. On failure mapped stays 0
    // and null is returned, so the next call tries again. MAP_SHARED lets later writes by the
    // client show through.
    const std::uint8_t* bytes()
    {
        if (mapped != size) {
            if (memory) munmap(memory, mapped);
            memory = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            mapped = memory == MAP_FAILED ? 0 : size;
            if (memory == MAP_FAILED) memory = nullptr;
        }
        return static_cast<const std::uint8_t*>(memory);
    }
    ~Pool()
    {
        if (memory) munmap(memory, mapped);
        if (fd >= 0) close(fd);
    }
};

// Copied by value into attached and lastCommitted, so a surface's contents can still be examined
// after the client destroys the buffer object.
struct Buffer {
    std::shared_ptr<Pool> pool;  // a destroyed pool lives on while its buffers do
    std::int32_t offset = 0, width = 0, height = 0, stride = 0;
};

// What a client's object id names now. Ids are reused once the compositor
// has let go of them, so each creation or destruction followed updates it.
enum class Kind { registry, compositor, shm, pool, buffer, surface, shell, xdgSurface };

// The client's side of the protocol, as far as the page's commit needs it.
class Requests {
public:
    explicit Requests(std::vector<std::uint32_t> page) : page(std::move(page)) {}

    std::deque<int> fds;  // received with the bytes, in order; create_pool takes one

    // Reads every whole message in bytes from *start on; returns true when a
    // commit showed the page for the first time.
    bool read(const std::vector<std::uint8_t>& bytes, std::size_t& start, WireWatch::Seen& seen,
              WireWatch::Clock::time_point now)
    {
        bool found = false;
        // The header is two words: the object id, then the size in the high half and the opcode in
        // the low half. 0x000C0000 is a 12-byte message with opcode 0.
        while (bytes.size() - start >= 8) {
            const std::uint8_t* message = bytes.data() + start;
            const std::uint32_t object = word(message, 0);
            const std::uint32_t sizeAndOpcode = word(message, 1);
            const std::size_t size = sizeAndOpcode >> 16;
            // An incomplete message stays in bytes until a later read brings the rest. A size
            // below the 8-byte header cannot be stepped over, and a size of 0 would loop forever.
            if (size < 8 || bytes.size() - start < size) break;
            found |= handle(object, static_cast<std::uint16_t>(sizeAndOpcode & 0xFFFF), message, size, seen, now);
            start += size;
        }
        return found;
    }

    ~Requests()
    {
        // Closes the descriptors no create_pool claimed; claimed ones belong to their Pool.
        for (int fd : fds) close(fd);
    }

private:
    static std::uint32_t word(const std::uint8_t* message, std::size_t index)
    {
        std::uint32_t value;
        std::memcpy(&value, message + index * 4, 4);
        return value;
    }

    // Finds what the object id names, then updates the tables for the requests followed. Requests
    // on other ids are ignored here, having already been forwarded by pass. Returns true just for
    // the commit that first shows the page.
    bool handle(std::uint32_t object, std::uint16_t opcode, const std::uint8_t* message, std::size_t size,
                WireWatch::Seen& seen, WireWatch::Clock::time_point now)
    {
        auto arg = [&](std::size_t index) { return word(message, 2 + index); };
        if (object == displayId) {
            if (opcode == displayGetRegistry) kinds[arg(0)] = Kind::registry;
            return false;
        }
        auto kind = kinds.find(object);
        if (kind == kinds.end()) return false;
        switch (kind->second) {
        case Kind::registry:
            if (opcode == registryBind && size >= 16) {
                // name, then the interface as a string (length with its NUL, padded to 4), version, new id
                const std::uint32_t length = arg(1);
                // For "wl_shm" length is 7 and padded is 8: the string fills words 4 and 5, the
                // version is word 6 and the new id word 4 + 2 + 1 = 7, in a message of 16 + 8 + 8
                // = 32 bytes.
                const std::size_t padded = (length + 3) & ~3u;
                if (16 + padded + 8 > size) return false;
                std::string interface(reinterpret_cast<const char*>(message + 16), length ? length - 1 : 0);
                const std::uint32_t id = word(message, 4 + padded / 4 + 1);
                if (interface == "wl_compositor") kinds[id] = Kind::compositor;
                else if (interface == "wl_shm") kinds[id] = Kind::shm;
                else if (interface == "xdg_wm_base") kinds[id] = Kind::shell;
            }
            break;
        case Kind::compositor:
            if (opcode == compositorCreateSurface) {
                kinds[arg(0)] = Kind::surface;
                // Starts with no buffer, so a commit before the first attach counts as one without
                // the page. It also clears what a reused id had attached.
                attached[arg(0)] = {};
            }
            break;
        case Kind::shm:
            // The descriptor travels beside the bytes and takes no argument word, so arg(1) is the
            // size. pass queues descriptors before read runs. Pairing by order relies on
            // create_pool being the client's one request that carries them.
            if (opcode == shmCreatePool && !fds.empty()) {
                auto pool = std::make_shared<Pool>();
                pool->fd = fds.front();
                fds.pop_front();
                pool->size = arg(1);
                pools[arg(0)] = pool;
                kinds[arg(0)] = Kind::pool;
            }
            break;
        case Kind::pool:
            if (opcode == poolCreateBuffer) {
                buffers[arg(0)] = {pools[object], static_cast<std::int32_t>(arg(1)), static_cast<std::int32_t>(arg(2)),
                                   static_cast<std::int32_t>(arg(3)), static_cast<std::int32_t>(arg(4))};
                kinds[arg(0)] = Kind::buffer;
            } else if (opcode == poolResize) {
                // Just the size changes here; Pool::bytes remaps when the contents are next
                // needed.
                pools[object]->size = arg(0);
            } else if (opcode == poolDestroy) {
                pools.erase(object);
                kinds.erase(kind);
            }
            break;
        case Kind::buffer:
            if (opcode == bufferDestroy) {
                buffers.erase(object);
                kinds.erase(kind);
            }
            break;
        case Kind::shell:
            if (opcode == shellGetXdgSurface) {
                xdgSurfaces[arg(0)] = arg(1);
                kinds[arg(0)] = Kind::xdgSurface;
            }
            break;
        case Kind::xdgSurface:
            // The first toplevel is the one followed, and 0, the protocol's null id, means there
            // is none yet.
            if (opcode == xdgSurfaceGetToplevel && toplevelSurface == 0) toplevelSurface = xdgSurfaces[object];
            else if (opcode == xdgSurfaceDestroy) {
                xdgSurfaces.erase(object);
                kinds.erase(kind);
            }
            break;
        case Kind::surface:
            if (opcode == surfaceAttach) {
                // A null attach, or a buffer not made from a followed pool, is not found and
                // leaves the surface empty.
                auto buffer = buffers.find(arg(0));
                attached[object] = buffer == buffers.end() ? Buffer{} : buffer->second;
            } else if (opcode == surfaceCommit && object == toplevelSurface && !seen.pageCommitted) {
                // The attachment stays after a commit, so a commit without a new attach compares
                // the same buffer again. The copy is also what relay examines at the end if no
                // commit showed the page.
                lastCommitted = attached[object];
                if (showsPage(lastCommitted)) {
                    seen.pageCommitted = now;
                    return true;
                }
                ++seen.commitsBefore;
            } else if (opcode == surfaceDestroy) {
                attached.erase(object);
                kinds.erase(kind);
            }
            break;
        }
        return false;
    }

public:
    Buffer lastCommitted;  // the buffer the toplevel showed at its last commit

    // Requires a 640x480 buffer of 4-byte pixels whose rows fit the mapping: with a stride of
    // 2560, a buffer at offset 1228800 needs 1228800 + 2560 * 480 = 2457600 bytes mapped.
    bool showsPage(const Buffer& b)
    {
        if (!b.pool || b.width != 640 || b.height != 480 || b.stride < 640 * 4) return false;
        const std::uint8_t* bytes = b.pool->bytes();
        if (!bytes || static_cast<std::size_t>(b.offset) + static_cast<std::size_t>(b.stride) * 480 > b.pool->mapped)
            return false;
        for (int y = 0; y < 480; ++y) {
            const std::uint8_t* row = bytes + b.offset + static_cast<std::size_t>(y) * b.stride;
            for (int x = 0; x < 640; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, row + x * 4, 4);
                // The client's top byte is masked off but the page's is not, so the expected
                // pixels must have a top byte of zero to match.
                if ((pixel & 0xFFFFFF) != page[static_cast<std::size_t>(y) * 640 + x]) return false;
            }
        }
        return true;
    }

private:
    std::vector<std::uint32_t> page;
    std::map<std::uint32_t, Kind> kinds;
    std::map<std::uint32_t, Buffer> attached;            // surface: its attached buffer
    std::map<std::uint32_t, std::uint32_t> xdgSurfaces;  // xdg_surface: its surface
    std::map<std::uint32_t, std::shared_ptr<Pool>> pools;
    std::map<std::uint32_t, Buffer> buffers;
    std::uint32_t toplevelSurface = 0;
};

// Returns a listening socket, or -1 on failure. A path must leave room for its NUL in sun_path.
// The unlink removes a socket file left at that path, which would make bind fail.
int listenAt(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path.c_str());
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int connectTo(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One read from `from`, with any descriptors, written on to `to` as it came.
// Returns the bytes read (0 at the end) and appends them and dups of the
// descriptors when the caller keeps them.
ssize_t pass(int from, int to, std::vector<std::uint8_t>* keep, std::deque<int>* keepFds)
{
    std::uint8_t data[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 28)];
    iovec vector{data, sizeof data};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = recvmsg(from, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0) return got;
    std::vector<int> fds;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            // cmsg_len counts the header too, so its length comes off before dividing; 8 bytes of
            // payload are two descriptors.
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const auto* first = reinterpret_cast<const int*>(CMSG_DATA(header));
            fds.insert(fds.end(), first, first + count);
        }
    msghdr out{};
    iovec outVector{data, static_cast<std::size_t>(got)};
    out.msg_iov = &outVector;
    out.msg_iovlen = 1;
    alignas(cmsghdr) char outControl[CMSG_SPACE(sizeof(int) * 28)];
    if (!fds.empty()) {
        out.msg_control = outControl;
        out.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* header = CMSG_FIRSTHDR(&out);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
    }
    // A stream socket may take part of the data, so the rest is sent in further rounds.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // process.
    for (std::size_t sent = 0; sent < static_cast<std::size_t>(got);) {
        outVector.iov_base = data + sent;
        outVector.iov_len = static_cast<std::size_t>(got) - sent;
        ssize_t part = sendmsg(to, &out, MSG_NOSIGNAL);
        if (part <= 0) break;
        sent += static_cast<std::size_t>(part);
        // The descriptors went with the first part; sending them again would hand the receiver
        // duplicates.
        out.msg_control = nullptr;
        out.msg_controllen = 0;
    }
    if (keep) keep->insert(keep->end(), data, data + got);
    // The receiver has its own references once the message is sent, so these are closed here and
    // the decoder gets duplicates to own.
    for (int fd : fds) {
        if (keepFds) keepFds->push_back(dup(fd));
        close(fd);
    }
    return got;
}

}  // namespace

// The parameter has been moved from, so the listener reads the member, which must be declared
// before listener. Clients can connect from here on and wait in the backlog until serve accepts.
WireWatch::WireWatch(std::string socketPath, std::string compositorPath)
    : socketPath(std::move(socketPath)), compositorPath(std::move(compositorPath)), listener(listenAt(this->socketPath))
{
}

WireWatch::~WireWatch()
{
    if (worker.joinable()) worker.join();
    if (listener >= 0) close(listener);
    unlink(socketPath.c_str());
}

// Handles one client per call. An earlier run is joined before its results are reset, so two
// threads do not write them at once. The page is captured by copy because the thread outlives the
// call.
void WireWatch::serve(const std::vector<std::uint32_t>& page)
{
    if (worker.joinable()) worker.join();
    seen = {};
    pageSeen = false;
    worker = std::thread([this, page] {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, 20000) != 1) return;
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) relay(client, page);
    });
}

void WireWatch::relay(int client, std::vector<std::uint32_t> page)
{
    int compositor = connectTo(compositorPath);
    if (compositor < 0) {
        close(client);
        return;
    }
    Requests requests(std::move(page));
    std::vector<std::uint8_t> pending;
    std::size_t start = 0;
    for (;;) {
        pollfd both[2] = {{client, POLLIN, 0}, {compositor, POLLIN, 0}};
        // Twenty seconds without traffic from either end also stops the relay.
        if (poll(both, 2, 20000) <= 0) break;
        if (both[0].revents) {
            // Taken before forwarding, this is both the commit's recorded time and the start of
            // the relay cost, which leaves out decoding.
            const auto now = Clock::now();
            if (pass(client, compositor, &pending, &requests.fds) <= 0) break;
            seen.relayMicroseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - now).count());
            if (requests.read(pending, start, seen, now)) pageSeen = true;
            // Drops the whole messages read and keeps a partial one at the front: of 20 bytes
            // holding a 12-byte message and 8 bytes of the next, 8 remain.
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
            start = 0;
        }
        if (both[1].revents && pass(compositor, client, nullptr, nullptr) <= 0) break;
    }
    // The page may still have come: written into the buffer after its commit.
    if (!seen.pageCommitted) seen.pageWrittenAfterCommit = requests.showsPage(requests.lastCommitted);
    close(client);
    close(compositor);
}

// Polls the flag without joining, so the client may still be running. A client that ends without
// showing the page is noticed only at the deadline.
bool WireWatch::waitForPage(Clock::time_point deadline)
{
    while (!pageSeen && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return pageSeen;
}

// Blocks until the relay ends, through a disconnect or its timeout, so end the client first. The
// join makes reading seen free of races with the worker.
WireWatch::Seen WireWatch::finish()
{
    if (worker.joinable()) worker.join();
    return seen;
}

}  // namespace bench
