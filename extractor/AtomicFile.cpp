#include "AtomicFile.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<unsigned long> counter{0};
}

AtomicFile::AtomicFile(const std::string &finalPath) : target(finalPath)
{
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    temporary = dir + "." + name + ".part-" + std::to_string(long(getpid())) + "-" + std::to_string(++counter);
}

AtomicFile::~AtomicFile()
{
    if (file) std::fclose(file);
    if (!committed) std::remove(temporary.c_str());
}

bool AtomicFile::open()
{
    file = std::fopen(temporary.c_str(), "wb");
    return file != nullptr;
}

bool AtomicFile::close()
{
    if (!file) return false;
    bool ok = std::ferror(file) == 0;
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    closedOk = ok;
    return ok;
}

bool AtomicFile::commit()
{
    if (!closedOk || committed) return false;
    committed = std::rename(temporary.c_str(), target.c_str()) == 0;
    return committed;
}
