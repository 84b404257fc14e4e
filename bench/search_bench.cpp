// Times a search over a FAT32 disk image of more than 1 GiB with 4 KB clusters
// and thousands of directories, beside `cat` of the same image in the same
// run, with the image in the page cache, and reports the peak memory of the
// search. The image is made once (mkfs.fat and mtools) and kept in /tmp.
//
// Usage: search_bench [--salvor PATH] [--image PATH] [--runs N]
// Targets: search time at most 1.5 × cat time; peak memory below 64 MiB.

#include <cstdio>
#include <string>
#include <vector>

#include "BenchFat32Image.h"

using namespace bench;

int main(int argc, char** argv) {
    std::string salvor = (fs::path(argv[0]).parent_path() / "salvor").string();
    std::string image = "/tmp/salvor-bench-fat32.img";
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
    std::vector<double> catTimes, searchTimes;
    long peakKiB = 0;
    int directories = 0;
    for (int run = 0; run < runs; ++run) {
        ChildRun cat = runChild({"cat", image});
        const fs::path work = fs::temp_directory_path() / ("salvor-bench-run-" + std::to_string(getpid()));
        fs::remove_all(work);
        fs::create_directories(work);
        std::vector<std::string> args = {salvor, "1"};
        args.insert(args.end(), numbers.begin(), numbers.end());
        args.push_back("salv.txt");
        ChildRun search = runChild(args, work.string(), {{"SALVOR_DISK1", image}, {"SALVOR_GEOMETRY1", "255,63"}});
        if (!must(search, "the search")) {
            fs::remove_all(work);
            return 1;
        }
        std::ifstream log(work / "salv.txt");
        std::string line;
        directories = 0;
        while (std::getline(log, line)) directories += line.rfind("Directory cluster:", 0) == 0;
        fs::remove_all(work);
        catTimes.push_back(cat.seconds);
        searchTimes.push_back(search.seconds);
        peakKiB = std::max(peakKiB, search.peakKiB);
        std::printf("run %d: cat %.3f s, search %.3f s, peak %.1f MiB\n", run + 1, cat.seconds, search.seconds,
                    double(search.peakKiB) / 1024);
    }
    const double ratio = median(searchTimes) / median(catTimes);
    std::printf("directories found: %d\n", directories);
    std::printf("median: cat %.3f s, search %.3f s, search/cat %.2f (target <= 1.5) %s\n", median(catTimes),
                median(searchTimes), ratio, ratio <= 1.5 ? "met" : "MISSED");
    std::printf("peak memory of the search: %.1f MiB (target < 64) %s\n", double(peakKiB) / 1024,
                peakKiB < 64 * 1024 ? "met" : "MISSED");
    return 0;
}
