#include <cstdio>

int main()
{
    std::fputs("Corvane is not ready yet.\n", stderr);
    return 1;
}
