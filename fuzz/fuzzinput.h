// What every fuzz target reads its input with: texts are the input's UTF-8,
// where a byte that does not decode stands for itself as a lone surrogate
// (0xDC00 + byte), so that seeds stay readable and odd code units are reached
// all the same; structured inputs take bytes and texts off the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxfuzz {

inline std::u16string DecodeText(const uint8_t* data, size_t size)
{
    std::u16string out;
    out.reserve(size);
    for (size_t i = 0; i < size;) {
        const uint8_t lead = data[i];
        size_t extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 && lead < 0xF0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : 0;
        uint32_t code = extra == 3 ? lead & 0x07u : extra == 2 ? lead & 0x0Fu : extra == 1 ? lead & 0x1Fu : lead;
        bool valid = lead < 0x80 || extra > 0;
        if (extra && i + extra < size) {
            for (size_t k = 1; k <= extra; ++k) {
                if ((data[i + k] & 0xC0) != 0x80) valid = false;
                code = (code << 6) | (data[i + k] & 0x3Fu);
            }
        } else if (extra) {
            valid = false;
        }
        if (valid && extra && (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))) valid = false;
        if (!valid) {
            out.push_back(static_cast<char16_t>(0xDC00 + lead));
            ++i;
            continue;
        }
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// Takes typed pieces off the front of an input; an exhausted reader answers
// zeros and empty texts.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <class T>
    T number()
    {
        T value{};
        uint8_t* out = reinterpret_cast<uint8_t*>(&value);
        for (size_t i = 0; i < sizeof(T); ++i) out[i] = byte();
        return value;
    }
    // A text up to the next 0x00 byte (or the end).
    std::u16string text()
    {
        size_t end = at_;
        while (end < size_ && data_[end] != 0) ++end;
        std::u16string out = DecodeText(data_ + at_, end - at_);
        at_ = end < size_ ? end + 1 : end;
        return out;
    }
    // The rest of the input as a text.
    std::u16string rest()
    {
        std::u16string out = DecodeText(data_ + at_, size_ - at_);
        at_ = size_;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace vxfuzz
