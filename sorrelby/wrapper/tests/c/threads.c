/* Threads that each create, use and delete handles of their own, nothing
 * shared, for a bounded number of rounds. The header: "calls on different
 * handles may run side by side on any threads". Exit status 0 on success. */
#include <sorrelbywrapper/sorrelbywrapper.h>

#include <c_check.h>

#include <pthread.h>
#include <stdio.h>
#include <string.h>

enum { kThreads = 4, kRounds = 600, kBurst = 8 };

/* Failures of a worker are counted here and checked by main. */
static int workerFailures[kThreads];

static void* worker(void* arg)
{
    const int id = (int)(size_t)arg;
    const double freqs[2] = {1e9, 2e9};
    char name[SORRELBY_TEXT_SIZE];
    char expected[SORRELBY_TEXT_SIZE];
    int round, k;
    snprintf(expected, sizeof expected, "thread %d", id);
    for (round = 0; round < kRounds; ++round) {
        const int reflection = (round + id) % 2;
        XMLMeasDataFileHandle h = reflection ? XMLReflectionMeasDataFile_New() : XMLFreqTempLevelMeasDataFile_New();
        int ok = h != NULL;
        if (reflection) {
            ok = ok && XMLReflectionMeasDataFile_CreateFromScratch(h).code == 0;
            ok = ok && XMLReflectionMeasDataFile_SetSensorName(h, expected).code == 0;
            ok = ok && XMLReflectionMeasDataFile_AppendCalFreqVector(h, freqs, 2).code == 0;
            ok = ok && XMLReflectionMeasDataFile_SetFreqSliceCount(h, 2).code == 0;
            ok = ok && XMLReflectionMeasDataFile_GetFreqSliceCount(h) == 2;
            ok = ok && XMLReflectionMeasDataFile_GetSensorName(h, name).code == 0 && strcmp(name, expected) == 0;
            /* A refusal of this thread is this thread's text only. */
            ok = ok && XMLReflectionMeasDataFile_SetFreqSliceCount(h, -1).code == 104;
            ok = ok && *XMLMeasDataFile_LastRefusal() != '\0';
            XMLReflectionMeasDataFile_Delete(h);
            ok = ok && XMLReflectionMeasDataFile_GetFreqSliceCount(h) == -1;
        } else {
            ok = ok && XMLFreqTempLevelMeasDataFile_CreateFromScratch(h).code == 0;
            ok = ok && XMLFreqTempLevelMeasDataFile_SetSensorName(h, expected).code == 0;
            ok = ok && XMLFreqTempLevelMeasDataFile_SetSliceDimension(h, 1, 2, 1).code == 0;
            ok = ok && *XMLMeasDataFile_LastRefusal() == '\0';
            ok = ok && XMLFreqTempLevelMeasDataFile_GetTempSliceCount(h) == 2;
            ok = ok && XMLFreqTempLevelMeasDataFile_GetSensorName(h, name).code == 0 && strcmp(name, expected) == 0;
            XMLFreqTempLevelMeasDataFile_Delete(h);
            ok = ok && XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(h) == -1;
        }
        /* New and Delete alone, where the handle table changes most. */
        for (k = 0; k < kBurst; ++k) {
            XMLMeasDataFileHandle b = XMLFreqTempLevelMeasDataFile_New();
            ok = ok && b != NULL && XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(b) == -1;
            XMLFreqTempLevelMeasDataFile_Delete(b);
        }
        if (!ok)
            ++workerFailures[id];
    }
    return NULL;
}

int main(void)
{
    pthread_t threads[kThreads];
    int i;
    for (i = 0; i < kThreads; ++i)
        CHECK(pthread_create(&threads[i], NULL, worker, (void*)(size_t)i) == 0);
    for (i = 0; i < kThreads; ++i)
        CHECK(pthread_join(threads[i], NULL) == 0);
    for (i = 0; i < kThreads; ++i) {
        if (workerFailures[i] != 0)
            fprintf(stderr, "thread %d: %d rounds failed\n", i, workerFailures[i]);
        CHECK(workerFailures[i] == 0);
    }
    if (failures == 0)
        printf("threads with handles of their own passed\n");
    return failures == 0 ? 0 : 1;
}
