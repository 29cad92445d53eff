/* Guest instructions per translation block start address, for qemu-user 7.2
 * (TCG plugin API v1). The few API calls used are declared by hand, so no
 * qemu headers are needed; a qemu with another plugin API version refuses
 * to load it.
 *
 * Args: out=FILE (default stderr); from=I and to=J: only what ran between
 * the program's I-th and J-th marks (syscall 0x7f00, which the insncount
 * plugin answers and bench/insn_count.h makes around each region; J
 * defaults to the end). At exit it writes one line per block
 * start that ran: "<hex address> <instructions> <instructions of the block>"
 * (the last translation's; a block's runs are about the first over the
 * third), sorted by address, then
 * "TOTAL <instructions>". A block translated again at the same address adds
 * to the same counter. insnprofile.py maps the addresses to functions. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
#define EXPORT __attribute__((visibility("default")))
EXPORT int qemu_plugin_version = 1;
struct qemu_plugin_tb;
typedef struct qemu_info_t qemu_info_t;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*udata_cb_t)(qemu_plugin_id_t id, void *userdata);
typedef void (*syscall_cb_t)(qemu_plugin_id_t id, unsigned int vcpu_index, int64_t num, uint64_t a1, uint64_t a2,
                             uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t id, syscall_cb_t cb);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb *tb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb, enum qemu_plugin_op op, void *ptr,
                                              uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, udata_cb_t cb, void *userdata);
EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv);

/* One block start. Entries are never freed or moved while the guest runs:
 * translated code holds a pointer to count. */
struct block {
    uint64_t vaddr;
    uint64_t count;
    uint64_t insns; /* of its last translation */
    uint64_t from;  /* count at the from mark */
    uint64_t to;    /* count at the to mark */
    struct block *next;
};

#define BUCKETS (1u << 16)
static struct block *table[BUCKETS];
static size_t blocks;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char outpath[512];
static unsigned long from_mark, to_mark, marks;
static int to_reached;

/* Blocks made after a mark start from 0, which is right for both ends. */
static void snapshot(int end) {
    for (unsigned i = 0; i < BUCKETS; ++i)
        for (struct block *b = table[i]; b; b = b->next) {
            if (end) b->to = b->count;
            else b->from = b->count;
        }
}

static void sys_cb(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2, uint64_t a3,
                   uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
    (void)id, (void)vcpu, (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    if (num != 0x7f00) return;
    pthread_mutex_lock(&lock);
    ++marks;
    if (marks == from_mark) snapshot(0);
    if (marks == to_mark) {
        snapshot(1);
        to_reached = 1;
    }
    pthread_mutex_unlock(&lock);
}

static uint64_t counted(const struct block *b) { return (to_reached ? b->to : b->count) - b->from; }

static struct block *find(uint64_t vaddr) {
    const unsigned slot = (unsigned)((vaddr ^ (vaddr >> 16)) * 2654435761u) & (BUCKETS - 1);
    for (struct block *b = table[slot]; b; b = b->next)
        if (b->vaddr == vaddr) return b;
    struct block *b = calloc(1, sizeof *b);
    if (!b) return NULL;
    b->vaddr = vaddr;
    b->next = table[slot];
    table[slot] = b;
    ++blocks;
    return b;
}

static void tb_trans(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
    (void)id;
    pthread_mutex_lock(&lock);
    struct block *b = find(qemu_plugin_tb_vaddr(tb));
    pthread_mutex_unlock(&lock);
    if (!b) return;
    b->insns = qemu_plugin_tb_n_insns(tb);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->count, b->insns);
}

static int by_address(const void *a, const void *b) {
    const struct block *x = *(struct block *const *)a, *y = *(struct block *const *)b;
    return x->vaddr < y->vaddr ? -1 : x->vaddr > y->vaddr;
}

static void at_exit(qemu_plugin_id_t id, void *p) {
    (void)id;
    (void)p;
    struct block **all = malloc((blocks ? blocks : 1) * sizeof *all);
    FILE *f = outpath[0] ? fopen(outpath, "w") : NULL;
    if (!f) f = stderr;
    if (!all) {
        fprintf(f, "ERROR out of memory\n");
    } else {
        size_t n = 0;
        uint64_t total = 0;
        for (unsigned i = 0; i < BUCKETS; ++i)
            for (struct block *b = table[i]; b; b = b->next)
                if (counted(b) && n < blocks) all[n++] = b;
        qsort(all, n, sizeof *all, by_address);
        for (size_t i = 0; i < n; ++i) {
            fprintf(f, "%llx %llu %llu\n", (unsigned long long)all[i]->vaddr, (unsigned long long)counted(all[i]),
                    (unsigned long long)all[i]->insns);
            total += counted(all[i]);
        }
        fprintf(f, "TOTAL %llu\n", (unsigned long long)total);
        fprintf(f, "MARKS %lu\n", marks);
        free(all);
    }
    if (f != stderr) fclose(f);
    else fflush(f);
}

EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv) {
    (void)info;
    for (int i = 0; i < argc; i++)
        if (!strncmp(argv[i], "out=", 4)) snprintf(outpath, sizeof outpath, "%s", argv[i] + 4);
        else if (!strncmp(argv[i], "from=", 5)) from_mark = strtoul(argv[i] + 5, NULL, 10);
        else if (!strncmp(argv[i], "to=", 3)) to_mark = strtoul(argv[i] + 3, NULL, 10);
    qemu_plugin_register_vcpu_tb_trans_cb(id, tb_trans);
    qemu_plugin_register_atexit_cb(id, at_exit, NULL);
    if (from_mark || to_mark) qemu_plugin_register_vcpu_syscall_cb(id, sys_cb);
    return 0;
}
