/*
 * Checks Sha256Hex and the incremental Sha256 class against known digests. Each input is hashed
 * three ways: by the one-call function, by one Add of the whole input, and by a run of Adds of
 * changing sizes. All three must equal the given lowercase hex.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace tidewell::platform {
namespace {

// Known digests (FIPS 180-2 examples, and lengths at and around the ends of the 64-byte blocks
// and of the room for the length), each whole and in uneven pieces across the blocks.
TEST(Sha256, KnownDigestsWholeAndInPieces) {
    struct Case {
        std::string bytes;
        const char* digest;
    };
    // 55 bytes plus the padding byte and the 8-byte length fill exactly one 64-byte block, so 56
    // needs a second block; 119 and 120 make the same split one block later.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {local("七条评论\r\n"), "e102bf85fa2d7ff2a26e17c0f149ce8fcd0d3f10a7851e488e79582dcaab77ed"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // The trace names the size, since inputs of a million bytes are not printed.
        SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes");
        EXPECT_EQ(Sha256Hex(c.bytes), c.digest);
        Sha256 whole;
        whole.Add(c.bytes);
        EXPECT_EQ(whole.HexDigest(), c.digest);
        Sha256 pieces;
        // Piece sizes go 1, 4, 13, 40, 121, 110, 77, … and stay between 1 and 127. Pieces thus
        // fall both below and above one block and end at changing offsets; empty input adds
        // nothing.
        for (size_t at = 0, size = 1; at < c.bytes.size(); at += size, size = size * 3 % 127 + 1) {
            pieces.Add(std::string_view(c.bytes).substr(at, size));
        }
        EXPECT_EQ(pieces.HexDigest(), c.digest);
    }
}

}  // namespace
}  // namespace tidewell::platform
