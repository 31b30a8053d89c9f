// A new updater for run-copie-under-wine, built twice: one that comes up (it marks its start and
// runs past the copy tool's watch), one that ends at once with a failure code.
#include <windows.h>

#include <cstdio>

int main() {
#if HALVIO_NEW_UPDATER_COMES_UP
    if (FILE* mark = std::fopen("new-updater-started", "w"))
        std::fclose(mark);
    Sleep(8000);
    return 0;
#else
    return 3;
#endif
}
