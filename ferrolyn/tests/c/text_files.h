/* Whole text files for the test programs written in C. */
#ifndef FERROLYN_TESTS_C_TEXT_FILES_H
#define FERROLYN_TESTS_C_TEXT_FILES_H

#include <stdio.h>
#include <stdlib.h>

/* Writes text as the whole file; 0 on failure. */
static inline int writeText(const char* path, const char* text)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return 0;
    fputs(text, f);
    return fclose(f) == 0;
}

/* The whole file as a NUL-terminated text (to be freed), or NULL. */
static inline char* readText(const char* path)
{
    FILE* f = fopen(path, "rb");
    char* text;
    long size;
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, 0, SEEK_SET);
    text = (char*)malloc((size_t)size + 1);
    if (text) {
        text[fread(text, 1, (size_t)size, f)] = '\0';
    }
    fclose(f);
    return text;
}

#endif
