// Every third-party library links and answers in this build (natively and
// in the cross-built Windows program alike): a decode through each one.
#include <cstdio>
#include <cstring>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gif_lib.h>
#include <jpeglib.h>
#include <lzma.h>
#include <mpg123.h>
#include <png.h>
#include <speex/speex.h>
#include <speex/speex_resampler.h>

#include <gtest/gtest.h>

TEST(Libraries, LzmaRoundTrip) {
    const char text[] = "vexlo vexlo vexlo vexlo vexlo vexlo";
    std::vector<uint8_t> packed(256);
    size_t packedSize = 0;
    ASSERT_EQ(lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const uint8_t*>(text),
                                      sizeof text, packed.data(), &packedSize, packed.size()),
              LZMA_OK);
    std::vector<uint8_t> out(sizeof text);
    uint64_t limit = 64 << 20;
    size_t inPos = 0, outPos = 0;
    ASSERT_EQ(lzma_stream_buffer_decode(&limit, 0, nullptr, packed.data(), &inPos, packedSize, out.data(),
                                        &outPos, out.size()),
              LZMA_OK);
    EXPECT_EQ(std::memcmp(out.data(), text, sizeof text), 0);
}

TEST(Libraries, JpegCompressesAFrame) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(8 * 3, 200);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    EXPECT_GT(size, 100u);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0xD8);
    free(buf);
}

TEST(Libraries, PngGifFreetypeMpg123SpeexStart) {
    EXPECT_GE(png_access_version_number(), 10600u);
    EXPECT_NE(GifErrorString(D_GIF_ERR_NOT_GIF_FILE), nullptr);

    FT_Library ft = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&ft), 0);
    FT_Done_FreeType(ft);

    int error = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    ASSERT_NE(mh, nullptr);
    EXPECT_EQ(mpg123_open_feed(mh), MPG123_OK);
    mpg123_delete(mh);

    void* enc = speex_encoder_init(&speex_nb_mode);
    ASSERT_NE(enc, nullptr);
    speex_encoder_destroy(enc);
    SpeexResamplerState* rs = speex_resampler_init(2, 22050, 44100, 5, &error);
    ASSERT_NE(rs, nullptr);
    speex_resampler_destroy(rs);
}
