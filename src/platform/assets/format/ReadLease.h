#pragma once
// A read lease on an open file (fcntl F_SETLEASE): while it is held, no
// process can open the file for writing or truncate it without the kernel
// telling this one first and holding the writer back until the lease is let
// go. The signal handler marks the lease broken before it lets go, so a
// reader that checks Intact() after reading knows that nothing was written
// to the file while it read: what was verified once in the file is still
// what it reads. A lease is not had where the kernel refuses one (a file
// open for writing already, one this user does not own, a file system
// without leases); such a file is never Intact(), so its reader hashes as
// before. Any thread.

namespace manna::assets {

class ReadLease {
public:
    ReadLease() = default;
    // Takes a lease on fd (opened read-only); not held when refused.
    explicit ReadLease(int fd);
    ~ReadLease();
    ReadLease(ReadLease&& other) noexcept;
    ReadLease& operator=(ReadLease&& other) noexcept;
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;

    // Held, and no writer has asked for the file since it was taken. Call it
    // after reading: true means the bytes read are the file's as they were
    // when the lease was taken.
    bool Intact() const;
    // Lets the lease go (before the descriptor is closed).
    void Release();

    // How many leases were broken by a writer in this process.
    static unsigned long BrokenCount();

private:
    int fd_ = -1;
};

}  // namespace manna::assets
