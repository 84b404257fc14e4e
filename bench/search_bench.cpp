// Times searches over FAT32 disk images beside `cat` of the same image, with
// the image in the page cache, in alternating pairs, and reports for each
// search the bytes it read and its read calls (rchar and syscr of
// /proc/<pid>/io) and its peak memory. The images are made once and kept in
// /tmp:
//   classic   1.3 GiB, 4 KB clusters, 3060 directories close together (mtools)
//   aged-4k   1.1 GiB, 4 KB clusters, thousands of directories spread over the
//             whole data area, files fragmented, some long chains
//   aged-32k  the same shape with 32 KB clusters
//   large-4g  4 GiB, 4 KB clusters, about one million clusters, aged shape
//
// Usage: search_bench [--salvor PATH] [--pairs N] [--images a,b,...]
// Targets: aged-4k search at most 1.25 × cat with reads (1.0 with a mapped
// image), aged-32k at most 0.6 × cat; bytes read at most 1.05 × the image;
// peak memory below 64 MiB.

#include <fcntl.h>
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
#include <sstream>
#include <string>
#include <vector>

#include "AgedImage.h"

namespace fs = std::filesystem;

namespace {

constexpr int HEADS = 255, SECTORS = 63, CYLINDERS = 165;  // about 1.3 GiB
constexpr int64_t PARTITION_START = 63;
constexpr int TOP_DIRECTORIES = 60, SUBDIRECTORIES = 50;   // 3060 directories
constexpr int64_t FILLER_BYTES = int64_t(900) << 20;       // most of the partition holds data

struct ChildRun {
    int status = -1;
    double seconds = 0;
    long peakKiB = 0;
    int64_t readBytes = 0;  // rchar
    int64_t readCalls = 0;  // syscr
};

/// rchar and syscr of a child that has exited but is not reaped yet.
void readIoCounters(pid_t pid, ChildRun& run) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    int64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") run.readBytes = value;
        if (name == "syscr:") run.readCalls = value;
    }
}

/// Runs argv with standard output to outputPath (or /dev/null) in workDir.
ChildRun runChild(const std::vector<std::string>& argv, const std::string& workDir = {},
                  const std::vector<std::pair<std::string, std::string>>& env = {},
                  const std::string& outputPath = "/dev/null") {
    ChildRun run;
    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, STDOUT_FILENO);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    siginfo_t exited{};
    waitid(P_PID, id_t(pid), &exited, WEXITED | WNOWAIT);
    readIoCounters(pid, run);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

bool must(const ChildRun& run, const std::string& what) {
    if (run.status == 0) return true;
    std::fprintf(stderr, "%s failed (status %d)\n", what.c_str(), run.status);
    return false;
}

void writeFile(const fs::path& path, int64_t size, uint32_t seed) {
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

uint32_t le(const std::vector<uint8_t>& b, int at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | b[size_t(at + i)];
    return v;
}

/// The search numbers (cylinder, head, sector, FAT size, cluster KB, root).
std::vector<std::string> makeImage(const std::string& image) {
    const int64_t total = int64_t(HEADS) * SECTORS * CYLINDERS;
    fs::remove(image);
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, uint64_t(total * 512));
    const std::string blocks = std::to_string((total - PARTITION_START - 2) / 2);
    if (!must(runChild({"/usr/sbin/mkfs.fat", "-F", "32", "-s", "8", "-a", "-f", "2", "-g", "255/63", "-h", "63",
                        "--offset=63", image, blocks}),
              "mkfs.fat")) {
        return {};
    }
    const fs::path tree = fs::path(image).string() + ".tree";
    fs::remove_all(tree);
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
    writeFile(tree / "FILLER.BIN", FILLER_BYTES, 7);
    copy.push_back((tree / "FILLER.BIN").string());
    copy.push_back("::");
    std::printf("Filling the image (once) ...\n");
    bool filled = must(runChild(copy, {}, {{"MTOOLS_SKIP_CHECK", "1"}, {"TZ", "UTC"}, {"MTOOLSRC", "/dev/null"}}), "mcopy");
    fs::remove_all(tree);
    if (!filled) return {};

    std::vector<uint8_t> boot(512);
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(PARTITION_START * 512);
    file.read(reinterpret_cast<char*>(boot.data()), 512);
    const int64_t fatStart = PARTITION_START + le(boot, 14, 2);
    const std::vector<std::string> numbers = {std::to_string(fatStart / (HEADS * SECTORS)),
                                              std::to_string(fatStart / SECTORS % HEADS),
                                              std::to_string(fatStart % SECTORS + 1),
                                              std::to_string(le(boot, 36, 4)),
                                              std::to_string(boot[13] / 2),
                                              std::to_string(le(boot, 44, 4))};
    const std::vector<char> zeros(512, 0);
    for (int64_t sector : {PARTITION_START, PARTITION_START + 6}) {
        file.seekp(sector * 512);
        file.write(zeros.data(), 512);
    }
    std::ofstream(image + ".numbers") << numbers[0] << ' ' << numbers[1] << ' ' << numbers[2] << ' ' << numbers[3]
                                      << ' ' << numbers[4] << ' ' << numbers[5] << '\n';
    return numbers;
}

std::vector<std::string> numbersOf(const std::string& image) {
    std::ifstream in(image + ".numbers");
    std::vector<std::string> numbers(6);
    for (std::string& n : numbers) in >> n;
    if (!in || !fs::exists(image)) return {};
    return numbers;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct BenchImage {
    std::string name;
    std::string path;
    bool aged;
    bench::AgedShape shape;
    double target;  // search/cat
};

std::vector<std::string> prepare(const BenchImage& image) {
    std::vector<std::string> numbers = numbersOf(image.path);
    if (!numbers.empty()) return numbers;
    std::printf("Making %s (once) ...\n", image.path.c_str());
    std::fflush(stdout);
    if (!image.aged) return makeImage(image.path);
    numbers = bench::makeAgedImage(image.path, image.shape);
    if (numbers.empty()) return {};
    std::ofstream(image.path + ".numbers") << numbers[0] << ' ' << numbers[1] << ' ' << numbers[2] << ' '
                                           << numbers[3] << ' ' << numbers[4] << ' ' << numbers[5] << '\n';
    return numbers;
}

/// Alternating cat and search pairs; false when a search failed.
bool measure(const BenchImage& image, const std::string& salvor, int pairs) {
    std::vector<std::string> numbers = prepare(image);
    if (numbers.empty()) {
        std::fprintf(stderr, "cannot make %s\n", image.path.c_str());
        return false;
    }
    const double imageBytes = double(fs::file_size(image.path));
    std::printf("\n%s: %s (%.2f GiB), search numbers 1 %s %s %s %s %s %s\n", image.name.c_str(),
                image.path.c_str(), imageBytes / (1 << 30), numbers[0].c_str(), numbers[1].c_str(),
                numbers[2].c_str(), numbers[3].c_str(), numbers[4].c_str(), numbers[5].c_str());
    // Twice through the image so that it sits in the page cache.
    for (int i = 0; i < 2; ++i) runChild({"cat", image.path});
    std::vector<double> catTimes, searchTimes, ratios;
    long peakKiB = 0;
    int64_t mostRead = 0, mostCalls = 0;
    int directories = 0;
    const fs::path work = fs::temp_directory_path() / ("salvor-bench-run-" + std::to_string(getpid()));
    for (int pair = 0; pair < pairs; ++pair) {
        ChildRun cat = runChild({"cat", image.path});
        fs::remove_all(work);
        fs::create_directories(work);
        std::vector<std::string> args = {salvor, "1"};
        args.insert(args.end(), numbers.begin(), numbers.end());
        args.push_back("salv.txt");
        ChildRun search = runChild(args, work.string(), {{"SALVOR_DISK1", image.path}, {"SALVOR_GEOMETRY1", "255,63"}});
        if (!must(search, "the search")) {
            fs::remove_all(work);
            return false;
        }
        std::ifstream log(work / "salv.txt");
        std::string line;
        directories = 0;
        while (std::getline(log, line)) directories += line.rfind("Directory cluster:", 0) == 0;
        catTimes.push_back(cat.seconds);
        searchTimes.push_back(search.seconds);
        ratios.push_back(search.seconds / cat.seconds);
        peakKiB = std::max(peakKiB, search.peakKiB);
        mostRead = std::max(mostRead, search.readBytes);
        mostCalls = std::max(mostCalls, search.readCalls);
        std::printf("pair %2d: cat %.3f s, search %.3f s (%.2f), read %.3f GB in %lld calls, peak %.1f MiB\n",
                    pair + 1, cat.seconds, search.seconds, search.seconds / cat.seconds, double(search.readBytes) / 1e9,
                    static_cast<long long>(search.readCalls), double(search.peakKiB) / 1024);
        std::fflush(stdout);
    }
    fs::remove_all(work);
    const double ratio = median(ratios);
    const double readRatio = double(mostRead) / imageBytes;
    std::printf("%s: directories found %d\n", image.name.c_str(), directories);
    std::printf("%s: median of %d pairs: cat %.3f s, search %.3f s, search/cat %.2f (median pair ratio; target <= %.2f) %s\n",
                image.name.c_str(), pairs, median(catTimes), median(searchTimes), ratio, image.target,
                ratio <= image.target ? "met" : "MISSED");
    std::printf("%s: bytes read %.3f GB = %.3f x image (target <= 1.05) %s, in %lld read calls; re-read %.1f MiB\n",
                image.name.c_str(), double(mostRead) / 1e9, readRatio, readRatio <= 1.05 ? "met" : "MISSED",
                static_cast<long long>(mostCalls), std::max(0.0, double(mostRead) - imageBytes) / (1 << 20));
    std::printf("%s: peak memory %.1f MiB (target < 64) %s\n", image.name.c_str(), double(peakKiB) / 1024,
                peakKiB < 64 * 1024 ? "met" : "MISSED");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string salvor = (fs::path(argv[0]).parent_path() / "salvor").string();
    int pairs = 15;
    std::string wanted = "classic,aged-4k,aged-32k,large-4g";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--salvor") salvor = argv[i + 1];
        if (option == "--pairs") pairs = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--images") wanted = argv[i + 1];
    }
    salvor = fs::absolute(salvor).string();
    const int64_t GiB = int64_t(1) << 30;
    const std::vector<BenchImage> images = {
        {"classic", "/tmp/salvor-bench-fat32.img", false, {}, 1.25},
        {"aged-4k", "/tmp/salvor-bench-aged-4k.img", true, {GiB + GiB / 8, 8, 3660, 13350, 0.85, 1}, 1.25},
        {"aged-32k", "/tmp/salvor-bench-aged-32k.img", true, {GiB + GiB / 8, 64, 3660, 13350, 0.85, 2}, 0.6},
        {"large-4g", "/tmp/salvor-bench-large-4g.img", true, {4 * GiB, 8, 5000, 20000, 0.85, 3}, 1.25},
    };
    bool ok = true;
    std::stringstream list(wanted);
    for (std::string name; std::getline(list, name, ',');) {
        auto it = std::find_if(images.begin(), images.end(), [&](const BenchImage& b) { return b.name == name; });
        if (it == images.end()) {
            std::fprintf(stderr, "no bench image %s\n", name.c_str());
            return 1;
        }
        ok = measure(*it, salvor, pairs) && ok;
    }
    return ok ? 0 : 1;
}
