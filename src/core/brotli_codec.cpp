#include "brotli_codec.hpp"

#include <brotli/decode.h>

namespace velmo {

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                    std::size_t expected_size) {
    // One spare byte: an empty file still needs a valid output pointer, and a
    // blob that decodes to more than recorded fails instead of being cut.
    std::vector<std::uint8_t> out(expected_size + 1);
    std::size_t decoded_size = out.size();
    BrotliDecoderResult r = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded_size, out.data());
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != expected_size) {
        return fail(Errc::failed, "Corrupt embedded asset");
    }
    out.resize(expected_size);
    return out;
}

}  // namespace velmo
