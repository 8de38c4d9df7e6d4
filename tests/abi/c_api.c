/* A C caller of the public headers: record layouts read by byte offset, and a few calls. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kxvideo.h"

static int failures = 0;

#define CHECK(cond)                                                                                    \
    do {                                                                                               \
        if (!(cond)) {                                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                   \
            ++failures;                                                                                \
        }                                                                                              \
    } while (0)

static uint32_t u32At(const void *record, size_t offset) {
    uint32_t v;
    memcpy(&v, (const unsigned char *)record + offset, sizeof v);
    return v;
}

static double f64At(const void *record, size_t offset) {
    double v;
    memcpy(&v, (const unsigned char *)record + offset, sizeof v);
    return v;
}

static void layout(void) {
    KQMVIDEO f;
    DFRAME d;
    memset(&f, 0, sizeof f);
    memset(&d, 0, sizeof d);
    CHECK(sizeof(KQMVIDEO) == 1428);
    CHECK(sizeof(DFRAME) == 8480);
    f.stride = 0x11111111u;
    f.formatFlags = 0x22222222u;
    f.colourPrimaries = 0x33333333u;
    f.rate = 30000;
    f.rateScale = 1001;
    CHECK(u32At(&f, 1396) == 0x11111111u);
    CHECK(u32At(&f, 1400) == 0x22222222u);
    CHECK(u32At(&f, 1412) == 0x33333333u);
    CHECK(u32At(&f, 1088) == 30000u);
    CHECK(u32At(&f, 1084) == 1001u);

    d.frameIndex = 7;
    d.hdrTransfer = 16;
    d.displayPrimaries[0] = 0.708;
    d.maxDisplayLuminance = 1000.0;
    d.hdrValid = 0x3DE2;
    d.capacity = 4096;
    d.dataSize = 2048;
    d.frameFlags = KX_FRAME_END_OF_STREAM;
    CHECK(u32At(&d, 36) == 7u);
    CHECK(u32At(&d, 8256) == 16u);
    CHECK(f64At(&d, 8272) == 0.708);
    CHECK(f64At(&d, 8340) == 1000.0);
    CHECK(u32At(&d, 8372) == 0x3DE2u);
    CHECK(u32At(&d, 8436) == 4096u);
    CHECK(u32At(&d, 8440) == 2048u);
    CHECK(u32At(&d, 8452) == 4u);
    /* The film words overlay the first twelve bytes of the primaries. */
    d.filmWord = 0x0123456789ABCDEFull;
    d.filmWordExtra = 0xCAFEF00Du;
    CHECK(u32At(&d, 8272) == 0x89ABCDEFu);
    CHECK(u32At(&d, 8276) == 0x01234567u);
    CHECK(u32At(&d, 8280) == 0xCAFEF00Du);
}

static void calls(void) {
    unsigned char buf[8];
    DFRAME d;
    KQMVIDEO f;
    memset(&d, 0, sizeof d);
    memset(&f, 0, sizeof f);
    CHECK(DllMain(NULL, 1, NULL) == 1);
    CHECK(strlen(kxGetVersion()) > 0);
    d.data = buf;
    CHECK(vidBlack(&d, KX_FOURCC('2', 'v', 'u', 'y'), sizeof buf) == 0);
    CHECK(buf[0] == 0x80 && buf[1] == 0x10);
    f.biHeight = -1080;
    CHECK(vidSetKQMVideoDefaults(&f) == 0);
    CHECK(f.colourPrimaries == 1 && f.matrixCoefficients == 1 && f.transferCharacteristics == 1);
    CHECK(vidSetPDFRAMEHDRDefault(1, &d, NULL) == 0);
    CHECK(d.hdrValid == 0x3DE2u);
}

/* The metadata check and the sequence context from C. */
static void qualityControl(void) {
    KQMVIDEO f;
    QCMETAEXPECT e;
    QCMETARESULT r;
    kxqcThreaded *ctx;
    memset(&f, 0, sizeof f);
    memset(&e, 0, sizeof e);
    f.biWidth = 1920;
    f.biHeight = -1080;
    f.rate = 30000;
    f.rateScale = 1001;
    e.checkMask = KX_QCMETA_WIDTH | KX_QCMETA_HEIGHT | KX_QCMETA_FRAME_RATE;
    e.width = 1920;
    e.height = 1080;
    e.frameRate = 30.0;
    CHECK(kxqcCheckVideoMetadata(&f, &e, &r) == 0);
    CHECK(u32At(&r, 0) == 2u && u32At(&r, 4) == KX_QCMETA_FRAME_RATE);
    CHECK(u32At(&r, 12) == 1080u);
    CHECK(f64At(&r, 56) > 0.66 && f64At(&r, 56) < 0.67);
    CHECK(kxqcCheckVideoMetadata(NULL, &e, &r) == -1);

    ctx = kxqcThreadedOpen();
    CHECK(ctx != NULL);
    CHECK(kxqcThreadedVideoFrame(ctx, NULL, NULL, NULL, 0, 0) == -1);
    CHECK(kxqcThreadedUpdate(ctx, NULL, 1) == -1);
    CHECK(kxqcThreadedClose(ctx) == 0);
    CHECK(kxqcThreadedClose(NULL) == 0);
}

int main(void) {
    layout();
    calls();
    qualityControl();
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return EXIT_FAILURE;
    }
    printf("C interface checks passed\n");
    return EXIT_SUCCESS;
}
