/* An application built against an installed KXVideo. */
#include <kxvideo.h>
#include <stdio.h>

int main(void) {
    DFRAME frame = {0};
    unsigned char buf[4];
    frame.data = buf;
    if (vidBlack(&frame, KX_FOURCC('2', 'v', 'u', 'y'), 4) != 0 || buf[1] != 0x10) return 1;
    printf("KXVideo %s\n", kxGetVersion());
    return 0;
}
