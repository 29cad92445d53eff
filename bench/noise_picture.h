// Pictures of random noise from ImageMagick for the benchmarks: noise
// compresses badly, so a picture's size follows its area.
#ifndef BENCH_NOISE_PICTURE_H
#define BENCH_NOISE_PICTURE_H

#include <string>

// A file's bytes; "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Writes a width x height picture of grey noise to path, its kind from the
// name's extension, with convert's further options (for example "-quality
// 90" or "-colors 16"); seed > 0 makes every run write the same picture.
// Returns its bytes, or "" after printing the failed command.
std::string NoisePicture(const std::string& path, int width, int height, const std::string& options, int seed = 0);

#endif
