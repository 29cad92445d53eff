/*
 * Builds one shell command for ImageMagick's convert, runs it and reads the written file back, so
 * an empty result stands for a failed command as well as an unreadable or empty file.
 */
#include "bench/noise_picture.h"

#include <cstdio>
#include <cstdlib>

std::string ReadWholeFile(const std::string& path) {
    std::string data;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return data;
    char block[65536];
    // Only the n bytes just read are appended, since the last block may be short; 0 ends the loop.
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) data.append(block, n);
    std::fclose(file);
    return data;
}

std::string NoisePicture(const std::string& path, int width, int height, const std::string& options, int seed) {
    std::string command = "convert";
    if (seed > 0) command += " -seed " + std::to_string(seed);
    command += " -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:gray +noise Random " +
               options + " '" + path + "' 2>&1";
    const std::string bytes = std::system(command.c_str()) == 0 ? ReadWholeFile(path) : std::string();
    if (bytes.empty()) std::fprintf(stderr, "ImageMagick failed: %s\n", command.c_str());
    return bytes;
}
