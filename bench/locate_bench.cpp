// Times locate mode over a FAT32 disk image of more than 1 GiB with 4 KB
// clusters and thousands of directories, beside `cat` of the same image in
// the same run, with the image in the page cache, and reports the peak memory
// of locate. Checks that the first command locate prints carries the image's
// true search numbers. The image is made once (mkfs.fat and mtools) and kept
// in /tmp.
//
// Usage: locate_bench [--salvor PATH] [--image PATH] [--runs N]
// Targets: locate time at most 1.2 × cat time; peak memory below 64 MiB.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "BenchFat32Image.h"

using namespace bench;

namespace {

/// The search numbers of the first command in locate's screen output, or
/// nothing when there is none.
std::vector<std::string> firstCommandNumbers(const std::string& outputPath) {
    std::ifstream in(outputPath);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("salvor 1 ");
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + 9));
        std::vector<std::string> numbers(6);
        for (std::string& n : numbers) words >> n;
        return numbers;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::string salvor = (fs::path(argv[0]).parent_path() / "salvor").string();
    std::string image = "/tmp/salvor-locate-bench-fat32.img";
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--salvor") salvor = argv[i + 1];
        if (option == "--image") image = argv[i + 1];
        if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    salvor = fs::absolute(salvor).string();
    std::vector<std::string> numbers = numbersOf(image);
    if (numbers.empty()) numbers = makeImage(image);
    if (numbers.empty()) return 1;
    std::printf("Image %s (%.2f GiB), search numbers 1 %s %s %s %s %s %s\n", image.c_str(),
                double(fs::file_size(image)) / (1 << 30), numbers[0].c_str(), numbers[1].c_str(), numbers[2].c_str(),
                numbers[3].c_str(), numbers[4].c_str(), numbers[5].c_str());

    // Twice through the image so that it sits in the page cache.
    for (int i = 0; i < 2; ++i) runChild({"cat", image});
    const fs::path output = fs::temp_directory_path() / ("salvor-locate-bench-" + std::to_string(getpid()) + ".out");
    std::vector<double> catTimes, locateTimes;
    long peakKiB = 0;
    for (int run = 0; run < runs; ++run) {
        ChildRun cat = runChild({"cat", image});
        ChildRun locate = runChild({salvor, "locate", "1"}, {}, {{"SALVOR_DISK1", image}, {"SALVOR_GEOMETRY1", "255,63"}},
                                   output.string());
        if (!must(locate, "locate")) return 1;
        if (firstCommandNumbers(output.string()) != numbers) {
            std::fprintf(stderr, "the first command does not carry the image's numbers\n");
            return 1;
        }
        catTimes.push_back(cat.seconds);
        locateTimes.push_back(locate.seconds);
        peakKiB = std::max(peakKiB, locate.peakKiB);
        std::printf("run %d: cat %.3f s, locate %.3f s, peak %.1f MiB\n", run + 1, cat.seconds, locate.seconds,
                    double(locate.peakKiB) / 1024);
    }
    fs::remove(output);
    const double ratio = median(locateTimes) / median(catTimes);
    std::printf("median: cat %.3f s, locate %.3f s, locate/cat %.2f (target <= 1.2) %s\n", median(catTimes),
                median(locateTimes), ratio, ratio <= 1.2 ? "met" : "MISSED");
    // On a machine shared with other work the fastest runs are the steadiest figure.
    const double fastestCat = *std::min_element(catTimes.begin(), catTimes.end());
    const double fastestLocate = *std::min_element(locateTimes.begin(), locateTimes.end());
    std::printf("fastest: cat %.3f s, locate %.3f s, locate/cat %.2f\n", fastestCat, fastestLocate,
                fastestLocate / fastestCat);
    std::printf("peak memory of locate: %.1f MiB (target < 64) %s\n", double(peakKiB) / 1024,
                peakKiB < 64 * 1024 ? "met" : "MISSED");
    return 0;
}
