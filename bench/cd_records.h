// Canonical rich text records written from their layouts (little-endian,
// packed), for benchmarks that store a body without the library's builders.
#ifndef BENCH_CD_RECORDS_H
#define BENCH_CD_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace cd_records {

using Bytes = std::vector<unsigned char>;

inline void Word(Bytes& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
inline void Dword(Bytes& out, uint32_t v) {
    Word(out, v & 0xFFFF);
    Word(out, v >> 16);
}
inline void Pad(Bytes& out) {
    if (out.size() % 2) out.push_back(0);
}

inline void PabDefinition(Bytes& out) {
    Word(out, 0xFF82);
    Word(out, 70);
    Word(out, 1);
    for (int i = 0; i < 4; ++i) Word(out, 0);
    Word(out, 1440);
    Word(out, 0);
    Word(out, 1440);
    Word(out, 0);
    Word(out, 720);
    out.insert(out.end(), 38, 0);
    Word(out, 0x0100);
    Dword(out, 0);
    Word(out, 0x0494);
}
inline void Paragraph(Bytes& out) {
    out.push_back(0x81);
    out.push_back(2);
    out.push_back(0x83);
    out.push_back(4);
    Word(out, 1);
}
inline void Text(Bytes& out, const std::string& text, uint32_t font) {
    Word(out, 0xFF85);
    Word(out, static_cast<uint32_t>(8 + text.size()));
    Dword(out, font);
    out.insert(out.end(), text.begin(), text.end());
    Pad(out);
}

// GRAPHIC (153): a picture of width x height, its image records to follow.
inline void Graphic(Bytes& out, uint32_t width, uint32_t height) {
    Word(out, 153);
    Dword(out, 30);
    Word(out, width);
    Word(out, height);
    out.insert(out.end(), 14, 0);
    out.push_back(2);
    out.push_back(0);
    out.insert(out.end(), 4, 0);
}

// A run of words, 160 characters or a little more, each followed by a blank,
// drawn from a small vocabulary by a linear congruential generator whose
// state is *seed: the same seed always gives the same runs.
inline std::string MemoWords(uint32_t* seed) {
    static const char* const kWords[] = {"mail", "gateway", "render", "message", "part", "boundary",
                                         "header", "image", "section", "table", "link", "quoted"};
    std::string words;
    while (words.size() < 160) {
        *seed = *seed * 1103515245u + 12345u;
        words += kWords[(*seed >> 16) % 12];
        words += ' ';
    }
    return words;
}

}  // namespace cd_records

#endif
