// Prints numbers of the intro kit as JSON for the outside checks in this folder.
//   glassintro-verify-dump spring PERIOD DAMPING STEP END   the spring curve sampled from 0 to END
#include "GlassIntroKit/Motion/Ease.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "spring") == 0) {
        const double period = std::atof(argv[2]);
        const double damping = std::atof(argv[3]);
        const double step = std::atof(argv[4]);
        const double end = std::atof(argv[5]);
        std::printf("[");
        const int count = int(end / step + 0.5);
        for (int i = 0; i <= count; ++i) {
            const double t = i * step;
            std::printf("%s[%.17g, %.17g]", i ? ", " : "", t,
                        GlassIntroKit::Ease::spring(t, period, damping));
        }
        std::printf("]\n");
        return 0;
    }
    std::fprintf(stderr, "usage: glassintro-verify-dump spring PERIOD DAMPING STEP END\n");
    return 2;
}
