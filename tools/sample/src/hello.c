/* A program to pack: the archiver stores it compressed. */
#include <stdio.h>

static int Sum(const int* values, int count) {
  int total = 0;
  for (int i = 0; i < count; ++i) total += values[i];
  return total;
}

int main(void) {
  const int values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  printf("hello, tessarc: %d\n", Sum(values, (int)(sizeof(values) / sizeof(values[0]))));
  return 0;
}
