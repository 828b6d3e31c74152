// One program at a time on a region file: vlptv edit holds its table's lock for as long as it
// runs, vlptv track while it writes its output, and either refuses a table another one holds,
// naming it.
//
// The lock is an flock(2) on a small file beside the table ("t.dat" -> ".t.dat.vlptv-lock", in
// the folder of the file a symbolic link leads to, so that two names of one table share it). It
// holds the holder's pid and command for the message; it is removed when the holder lets go,
// and a lock file left by a program that was killed holds no lock: the next one takes it.
#pragma once

#include <string>

namespace tools {

class TableLock {
  public:
    // Takes the lock of table_path for `command` ("vlptv edit"). Failure naming the holder
    // ("t.dat is open in vlptv edit (pid 1234)") when another program has it, or naming the
    // reason when the lock file cannot be made.
    TableLock(const std::string& table_path, const std::string& command);
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    const std::string& path() const { return lock_path_; }

  private:
    std::string lock_path_;
    int fd_ = -1;
};

// The lock file's path for a table.
std::string table_lock_path(const std::string& table_path);

// The file path leads to through any symbolic links, whether that file exists yet or not;
// path itself when it is no link.
std::string followed_path(const std::string& path);

} // namespace tools
