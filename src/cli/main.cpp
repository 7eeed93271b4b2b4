#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    printf("kiv %s\n", KIV_VERSION);
    return 0;
  }
  printf("usage: kiv COMMAND ...\n");
  return 0;
}
