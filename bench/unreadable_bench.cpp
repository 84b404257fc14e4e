// Peak memory of a search over the 1.3 GiB FAT32 image of search_bench when a
// mapfile marks every other sector of its first GiB unrescued, beside the
// same search without a mapfile. Every unreadable sector the search meets is
// a failed read; the mapfile answers for them, so they must cost no memory.
//
// Usage: unreadable_bench [--salvor PATH] [--image PATH]
// The image and its .numbers file are made by search_bench.
// Target: peak memory below 64 MiB.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFat32Image.h"

namespace fs = std::filesystem;

namespace {

using bench::ChildRun;
using bench::runChild;

constexpr int64_t UNRESCUED_BYTES = int64_t(1) << 30;  // every other sector of the first GiB

/// Every odd sector of the first GiB not rescued ("-"), everything else rescued.
void writeMapfile(const std::string& path, int64_t imageBytes) {
    std::ofstream map(path);
    map << "# Mapfile. Every other sector of the first GiB unrescued\n0x00000000 + 1\n";
    for (int64_t at = 0; at < UNRESCUED_BYTES && at < imageBytes; at += 1024) {
        map << at << " 512 +\n" << at + 512 << " 512 -\n";
    }
    if (imageBytes > UNRESCUED_BYTES) map << UNRESCUED_BYTES << ' ' << imageBytes - UNRESCUED_BYTES << " +\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string salvor = (fs::path(argv[0]).parent_path() / "salvor").string();
    std::string image = "/tmp/salvor-bench-fat32.img";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--salvor") salvor = argv[i + 1];
        if (option == "--image") image = argv[i + 1];
    }
    salvor = fs::absolute(salvor).string();
    std::ifstream numbersFile(image + ".numbers");
    std::vector<std::string> numbers(6);
    for (std::string& n : numbers) numbersFile >> n;
    if (!numbersFile || !fs::exists(image)) {
        std::fprintf(stderr, "No image %s with its .numbers: run search_bench once first.\n", image.c_str());
        return 1;
    }
    const std::string map =
        (fs::temp_directory_path() / (fs::path(image).filename().string() + ".every-other.map")).string();
    if (!fs::exists(map)) writeMapfile(map, int64_t(fs::file_size(image)));
    std::printf("Image %s (%.2f GiB), mapfile %s (%.1f MiB)\n", image.c_str(),
                double(fs::file_size(image)) / (1 << 30), map.c_str(), double(fs::file_size(map)) / (1 << 20));

    long mappedPeak = 0;
    for (bool withMap : {false, true}) {
        const fs::path work = fs::temp_directory_path() / ("salvor-unreadable-bench-" + std::to_string(getpid()));
        fs::remove_all(work);
        fs::create_directories(work);
        std::vector<std::string> args = {salvor, "1"};
        args.insert(args.end(), numbers.begin(), numbers.end());
        args.push_back("salv.txt");
        std::vector<std::pair<std::string, std::string>> env = {{"SALVOR_DISK1", image}, {"SALVOR_GEOMETRY1", "255,63"}};
        if (withMap) env.emplace_back("SALVOR_MAP1", map);
        ChildRun run = runChild(args, work.string(), env);
        fs::remove_all(work);
        if (run.status != 0) {
            std::fprintf(stderr, "the search failed (status %d)\n", run.status);
            return 1;
        }
        std::printf("%-38s %7.2f s, peak %6.1f MiB\n", withMap ? "every other sector unrescued:" : "no mapfile:",
                    run.seconds, double(run.peakKiB) / 1024);
        if (withMap) mappedPeak = run.peakKiB;
    }
    std::printf("peak memory with the mapfile: %.1f MiB (target < 64) %s\n", double(mappedPeak) / 1024,
                mappedPeak < 64 * 1024 ? "met" : "MISSED");
    return 0;
}
