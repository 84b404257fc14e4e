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
//   large-fat 4.5 GiB, 512-byte clusters, aged shape: a FAT of 35 MiB, more
//             than the image cache keeps, so part of it is read again
//
// Usage: search_bench [--salvor PATH] [--pairs N] [--images a,b,...]
// Targets: aged-4k search at most 1.25 × cat with reads (1.0 with a mapped
// image), aged-32k at most 0.6 × cat; bytes read at most 1.05 × the image,
// but for large-fat, where the bench reports how much of the FAT is read
// again; peak memory below 64 MiB. The other times have no target.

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
#include "BenchFat32Image.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

struct BenchImage {
    std::string name;
    std::string path;
    bool aged;
    bench::AgedShape shape;
    double target;  // search/cat; 0 for none
    bool readOnce;  // bytes read are held to 1.05 x the image (not where the FAT outgrows the cache)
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
    std::vector<double> catTimes, searchTimes, ratios, searchCpu;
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
        searchCpu.push_back(search.cpuSeconds);
        ratios.push_back(search.seconds / cat.seconds);
        peakKiB = std::max(peakKiB, search.peakKiB);
        mostRead = std::max(mostRead, search.readBytes);
        mostCalls = std::max(mostCalls, search.readCalls);
        std::printf("pair %2d: cat %.3f s, search %.3f s (%.2f, CPU %.3f s), read %.3f GB in %lld calls, peak %.1f MiB\n",
                    pair + 1, cat.seconds, search.seconds, search.seconds / cat.seconds, search.cpuSeconds,
                    double(search.readBytes) / 1e9, static_cast<long long>(search.readCalls),
                    double(search.peakKiB) / 1024);
        std::fflush(stdout);
    }
    fs::remove_all(work);
    const double ratio = median(ratios);
    const double readRatio = double(mostRead) / imageBytes;
    std::printf("%s: directories found %d\n", image.name.c_str(), directories);
    std::printf("%s: median of %d pairs: cat %.3f s, search %.3f s, search/cat %.2f (median pair ratio", image.name.c_str(),
                pairs, median(catTimes), median(searchTimes), ratio);
    if (image.target > 0) {
        std::printf("; target <= %.2f) %s\n", image.target, ratio <= image.target ? "met" : "MISSED");
    } else {
        std::printf(")\n");
    }
    std::printf("%s: search CPU time (all threads), median %.3f s\n", image.name.c_str(), median(searchCpu));
    const char* readTarget = !image.readOnce ? "" : readRatio <= 1.05 ? " (target <= 1.05) met" : " (target <= 1.05) MISSED";
    std::printf("%s: bytes read %.3f GB = %.3f x image%s, in %lld read calls; re-read %.1f MiB\n",
                image.name.c_str(), double(mostRead) / 1e9, readRatio, readTarget,
                static_cast<long long>(mostCalls), std::max(0.0, double(mostRead) - imageBytes) / (1 << 20));
    std::printf("%s: peak memory %.1f MiB (target < 64) %s\n", image.name.c_str(), double(peakKiB) / 1024,
                peakKiB < 64 * 1024 ? "met" : "MISSED");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string salvor = (fs::path(argv[0]).parent_path() / "salvor").string();
    int pairs = 15;
    std::string wanted = "classic,aged-4k,aged-32k,large-4g,large-fat";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--salvor") salvor = argv[i + 1];
        if (option == "--pairs") pairs = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--images") wanted = argv[i + 1];
    }
    salvor = fs::absolute(salvor).string();
    const int64_t GiB = int64_t(1) << 30;
    const std::vector<BenchImage> images = {
        {"classic", "/tmp/salvor-bench-fat32.img", false, {}, 0, true},
        {"aged-4k", "/tmp/salvor-bench-aged-4k.img", true, {GiB + GiB / 8, 8, 3660, 13350, 0.85, 1}, 1.25, true},
        {"aged-32k", "/tmp/salvor-bench-aged-32k.img", true, {GiB + GiB / 8, 64, 3660, 13350, 0.85, 2}, 0.6, true},
        {"large-4g", "/tmp/salvor-bench-large-4g.img", true, {4 * GiB, 8, 5000, 20000, 0.85, 3}, 0, true},
        {"large-fat", "/tmp/salvor-bench-large-fat.img", true, {4 * GiB + GiB / 2, 1, 5000, 20000, 0.85, 4}, 0, false},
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
