#include <cstdio>
int main(int, char **) { fprintf(stderr, "usage: zektool VERB ...\n"); return 2; }
