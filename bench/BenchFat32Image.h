/*
 * Builds a FAT32 image by formatting a file with mkfs.fat and copying a generated tree into it
 * with mcopy, then reads the search numbers from the boot sector and zeroes that sector and its
 * backup. The numbers also go into a file beside the image, from which a later run takes them
 * instead of building again. Both tools, like the programs being timed, run through one
 * fork-and-exec helper that gathers exit status, times, peak memory and read counters. File
 * contents come from fixed seeds, so a rebuilt tree holds the same bytes.
 */
#pragma once
// The FAT32 image of the benchmarks: more than 1 GiB with 4 KB clusters,
// thousands of directories and most of the partition holding data, made once
// (mkfs.fat and mtools) and kept in /tmp with its search numbers beside it;
// and the child runs that time a program against `cat`.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

constexpr int HEADS = 255, SECTORS = 63, CYLINDERS = 165;  // about 1.3 GiB
constexpr int64_t PARTITION_START = 63;
constexpr int TOP_DIRECTORIES = 60, SUBDIRECTORIES = 50;   // 3060 directories
constexpr int64_t FILLER_BYTES = int64_t(900) << 20;       // most of the partition holds data

struct ChildRun {
    // Stays -1 for a child ended by a signal; 125, 126 and 127 come from the child's own setup
    // steps below.
    int status = -1;
    double seconds = 0;
    long peakKiB = 0;
    double cpuSeconds = 0;  // user and system time of all its threads: steadier than the wall clock on a busy machine
    int64_t readBytes = 0;  // rchar
    int64_t readCalls = 0;  // syscr
};

/// rchar and syscr of a child that has exited but is not reaped yet.
inline void readIoCounters(pid_t pid, ChildRun& run) {
    // The file holds "name: value" pairs; if it cannot be read, the counters stay 0.
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    int64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") run.readBytes = value;
        if (name == "syscr:") run.readCalls = value;
    }
}

/// Runs argv with standard output to outputPath (or /dev/null) in workDir;
/// on the processors cpus only (as taskset does) where they are given.
inline ChildRun runChild(const std::vector<std::string>& argv, const std::string& workDir = {},
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         const std::string& outputPath = "/dev/null", const std::vector<int>& cpus = {}) {
    ChildRun run;
    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!cpus.empty()) {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (int cpu : cpus) CPU_SET(cpu, &mask);
            if (sched_setaffinity(0, sizeof mask, &mask) != 0) _exit(125);
        }
        // Opened before chdir, so a relative outputPath is resolved against the caller's
        // directory, not workDir.
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, STDOUT_FILENO);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec fails. _exit skips the stdio flush, which would write out the
        // parent's buffered text a second time.
        _exit(127);
    }
    // WNOWAIT leaves the exited child as a zombie, so its /proc entry still exists for the
    // counters; wait4 then reaps it and returns its resource usage. Reaping first would lose the
    // counters.
    siginfo_t exited{};
    waitid(P_PID, id_t(pid), &exited, WEXITED | WNOWAIT);
    readIoCounters(pid, run);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

inline bool must(const ChildRun& run, const std::string& what) {
    if (run.status == 0) return true;
    std::fprintf(stderr, "%s failed (status %d)\n", what.c_str(), run.status);
    return false;
}

// Random bytes in blocks of 64 KiB, the last one cut to fit: 3000 bytes take one block, of which
// 3000 are written.
inline void writeFile(const fs::path& path, int64_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<char> block(1 << 16);
    std::ofstream out(path, std::ios::binary);
    for (int64_t done = 0; done < size;) {
        for (char& c : block) c = char(random());
        int64_t n = std::min<int64_t>(int64_t(block.size()), size - done);
        out.write(block.data(), n);
        done += n;
    }
}

// Little-endian: the bytes 00 02 give 0x0200, or 512. The range at to at + width must lie within
// b.
inline uint32_t le(const std::vector<uint8_t>& b, int at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | b[size_t(at + i)];
    return v;
}

/// The search numbers (cylinder, head, sector, FAT size, cluster KB, root).
inline std::vector<std::string> makeImage(const std::string& image) {
    const int64_t total = int64_t(HEADS) * SECTORS * CYLINDERS;
    fs::remove(image);
    { std::ofstream(image, std::ios::binary); }
    // Growing the empty file leaves it as holes that read as zeros.
    fs::resize_file(image, uint64_t(total * 512));
    // mkfs.fat counts in blocks of 1 KiB, hence the halving: (2650725 - 63 - 2) / 2 = 1325330.
    const std::string blocks = std::to_string((total - PARTITION_START - 2) / 2);
    if (!must(runChild({"/usr/sbin/mkfs.fat", "-F", "32", "-s", "8", "-a", "-f", "2", "-g", "255/63", "-h", "63",
                        "--offset=63", image, blocks}),
              "mkfs.fat")) {
        return {};
    }
    const fs::path tree = fs::path(image).string() + ".tree";
    fs::remove_all(tree);
    // The @@ suffix gives mcopy the partition's byte offset, 63 * 512 = 32256.
    std::vector<std::string> copy = {"mcopy", "-s", "-i", image + "@@" + std::to_string(PARTITION_START * 512)};
    for (int top = 0; top < TOP_DIRECTORIES; ++top) {
        char name[32];
        std::snprintf(name, sizeof name, "Directory %02d", top);
        for (int sub = 0; sub < SUBDIRECTORIES; ++sub) {
            char subName[32];
            std::snprintf(subName, sizeof subName, "SUB%03d", sub);
            fs::path dir = tree / name / subName;
            fs::create_directories(dir);
            writeFile(dir / "NOTES.TXT", 3000, uint32_t(top * 1000 + sub));
            writeFile(dir / "Picture with a long name.jpg", 20000, uint32_t(top * 1000 + sub + 500));
        }
        copy.push_back((tree / name).string());
    }
    // Named after the directories in mcopy's arguments, so the filler is copied once they are in
    // place.
    writeFile(tree / "FILLER.BIN", FILLER_BYTES, 7);
    copy.push_back((tree / "FILLER.BIN").string());
    copy.push_back("::");
    std::printf("Filling the image (once) ...\n");
    // MTOOLSRC=/dev/null keeps a user's own mtools settings out of the copy.
    bool filled = must(runChild(copy, {}, {{"MTOOLS_SKIP_CHECK", "1"}, {"TZ", "UTC"}, {"MTOOLSRC", "/dev/null"}}), "mcopy");
    fs::remove_all(tree);
    if (!filled) return {};

    std::vector<uint8_t> boot(512);
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(PARTITION_START * 512);
    file.read(reinterpret_cast<char*>(boot.data()), 512);
    const int64_t fatStart = PARTITION_START + le(boot, 14, 2);
    // Turns a sector number into cylinder, head and 1-based sector. With 32 reserved sectors,
    // fatStart is 95: cylinder 0, head 95 / 63 = 1, sector 95 % 63 + 1 = 33. Sectors per cluster
    // are halved to give KB, 8 becoming 4.
    const std::vector<std::string> numbers = {std::to_string(fatStart / (HEADS * SECTORS)),
                                              std::to_string(fatStart / SECTORS % HEADS),
                                              std::to_string(fatStart % SECTORS + 1),
                                              std::to_string(le(boot, 36, 4)),
                                              std::to_string(boot[13] / 2),
                                              std::to_string(le(boot, 44, 4))};
    // Zeroed only after the fields above have been read, since they exist nowhere else but in
    // these two sectors.
    const std::vector<char> zeros(512, 0);
    for (int64_t sector : {PARTITION_START, PARTITION_START + 6}) {
        file.seekp(sector * 512);
        file.write(zeros.data(), 512);
    }
    std::ofstream(image + ".numbers") << numbers[0] << ' ' << numbers[1] << ' ' << numbers[2] << ' ' << numbers[3]
                                      << ' ' << numbers[4] << ' ' << numbers[5] << '\n';
    return numbers;
}

// Fewer than six words, or a missing image, gives an empty result, which callers take as the sign
// to build.
inline std::vector<std::string> numbersOf(const std::string& image) {
    std::ifstream in(image + ".numbers");
    std::vector<std::string> numbers(6);
    for (std::string& n : numbers) in >> n;
    if (!in || !fs::exists(image)) return {};
    return numbers;
}

// Sorts its own copy, so the caller's order is kept. values must not be empty; an even count
// yields the upper middle value, such as the third of four.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
