/*
 * e2e-helper: a small static tool that the end-to-end suite runs inside the
 * guest, next to the program under test. It gives the suite facts about the
 * emulated drives that do not come from the program itself, and sets the one
 * drive setting that has no sysfs switch (D_SENSE).
 *
 *   e2e-helper dsense DEV [0|1]   show (and set) D_SENSE of the control mode page
 *   e2e-helper probe-sense DEV    send an ATA command the drive aborts; show the
 *                                 sense format the kernel answers with
 *   e2e-helper identify DEV       IDENTIFY DEVICE: model, serial, firmware, sectors
 *   e2e-helper smart DEV          SMART READ DATA and THRESHOLDS: one line per attribute
 *   e2e-helper inquiry DEV        standard INQUIRY data: vendor, product, revision
 *   e2e-helper nvme-identify DEV CNS [NSID]
 *                                 NVMe Identify (CNS 1 controller, 0 namespace; NSID
 *                                 defaults to the node's own namespace): the status
 *                                 and the 4096 bytes in hexadecimal
 *   e2e-helper nvme-feature DEV FID
 *                                 NVMe Get Features (current value, NSID 0): the
 *                                 status and completion dword 0
 *   e2e-helper nvme-log DEV LID BYTES [NSID]
 *                                 NVMe Get Log Page: the status and the bytes in
 *                                 hexadecimal (NSID defaults to the node's namespace)
 *   e2e-helper block-checksum BLOCKDEV FNV-1a of the first and the last 8 MiB of a block
 *                                 device, read through the page cache, so that a write
 *                                 that has not reached the disk yet counts too
 *                                 ("sum=" and 16 hexadecimal digits)
 *   e2e-helper marker-write DEV TEXT [NSID]
 *                                 write TEXT at the start of LBA 0 (the rest zero)
 *   e2e-helper marker-read DEV [NSID]
 *                                 the text at the start of LBA 0 ("marker=" and it)
 *   e2e-helper nvme-ns DEV NSID   Identify Namespace: the LBA format in use, its data
 *                                 and metadata size, protection; the kernel's block size
 *   e2e-helper offline DEV SUB    SMART EXECUTE OFF-LINE IMMEDIATE with the subcommand
 *                                 (hexadecimal): whether the drive completed or aborted it
 *   e2e-helper identify-word DEV N
 *                                 IDENTIFY DEVICE word N ("word=N value=XXXX")
 *   e2e-helper selftest-log DEV   SMART self-test log (SMART READ LOG 06h): the newest
 *                                 entry's subcommand and status byte
 *   e2e-helper nvme-feature DEV FID NSID
 *                                 Get Features (current value): completion dword 0
 *   e2e-helper nvme-set-feature DEV FID NSID VALUE
 *                                 Set Features (not saved) of FID (hexadecimal) with the
 *                                 namespace id and VALUE in dword 11: the status
 *   e2e-helper nvme-write DEV NSID KIB
 *                                 write KIB KiB of a pattern to namespace NSID, from 1 MiB
 *                                 into it (clear of the marker), through its block node
 *                                 with O_DIRECT: the NVM Writes the controller counts
 *   e2e-helper low-fds FDS PROGRAM [ARG ...]
 *                                 run PROGRAM with the standard descriptors named in FDS
 *                                 ("0", "12", "012" ...) closed, traced: every open of
 *                                 the program that returned a descriptor below 3, what
 *                                 it opened ("low-open fd=N target=PATH"; the dynamic
 *                                 loader's, closed again before the program starts,
 *                                 among them), the number of those that opened a node
 *                                 under /dev other than /dev/null ("low-node-opens=N")
 *                                 and its exit status ("status=N")
 *   e2e-helper smart-state DEV [on|off]
 *                                 (switch SMART with SMART ENABLE/DISABLE OPERATIONS, then)
 *                                 whether the drive's SMART feature set is enabled, from
 *                                 SMART RETURN STATUS, which a drive aborts while it is off
 *
 * DEV is a SCSI generic node (the marker goes through SG_IO READ/WRITE(10)) or an
 * NVMe controller node with the namespace id (the marker goes through the
 * namespace's block node with O_DIRECT, past the page cache).
 *
 * Output is "key=value" lines; the exit status is 0 on success.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <scsi/sg.h>
#include <linux/nvme_ioctl.h>
#include <linux/fs.h>
#include <dirent.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

struct result {
    int ioctl_rc;
    int status;         /* SCSI status */
    int host_status;
    int driver_status;
    int resid;
    unsigned char sense[64];
    int sense_len;
};

static int sg_command(int fd, const unsigned char *cdb, int cdb_len, int direction,
                      void *data, int data_len, struct result *r)
{
    struct sg_io_hdr h;
    memset(&h, 0, sizeof h);
    memset(r, 0, sizeof *r);
    h.interface_id = 'S';
    h.cmdp = (unsigned char *)cdb;
    h.cmd_len = (unsigned char)cdb_len;
    h.dxfer_direction = direction;
    h.dxferp = data;
    h.dxfer_len = (unsigned)data_len;
    h.sbp = r->sense;
    h.mx_sb_len = sizeof r->sense;
    h.timeout = 20000;
    r->ioctl_rc = ioctl(fd, SG_IO, &h);
    if (r->ioctl_rc < 0)
        return -1;
    r->status = h.status;
    r->host_status = h.host_status;
    r->driver_status = h.driver_status;
    r->resid = h.resid;
    r->sense_len = h.sb_len_wr;
    return 0;
}

static int open_node(const char *path)
{
    int fd = open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0)
        fprintf(stderr, "e2e-helper: cannot open %s: %s\n", path, strerror(errno));
    return fd;
}

static void print_result(const struct result *r)
{
    printf("scsi_status=%02x host_status=%02x driver_status=%02x sense_len=%d\n",
           r->status, r->host_status, r->driver_status, r->sense_len);
}

/* ---- D_SENSE ----------------------------------------------------------- */

/* Reads the current control mode page (0Ah) without block descriptors into
 * buf; returns the offset of the page in buf, or -1. */
static int read_control_page(int fd, unsigned char *buf, int len)
{
    unsigned char cdb[10] = {0x5A, 0x08, 0x0A, 0, 0, 0, 0, 0, 0, 0};
    struct result r;
    cdb[7] = (unsigned char)(len >> 8);
    cdb[8] = (unsigned char)len;
    memset(buf, 0, (size_t)len);
    if (sg_command(fd, cdb, sizeof cdb, SG_DXFER_FROM_DEV, buf, len, &r) < 0 || r.status != 0) {
        fprintf(stderr, "e2e-helper: MODE SENSE(10) failed\n");
        print_result(&r);
        return -1;
    }
    int bd_len = (buf[6] << 8) | buf[7];
    int offset = 8 + bd_len;
    if (offset + 12 > len || (buf[offset] & 0x3F) != 0x0A || buf[offset + 1] < 0x0A) {
        fprintf(stderr, "e2e-helper: no control mode page in the MODE SENSE answer\n");
        return -1;
    }
    return offset;
}

static int do_dsense(const char *path, const char *want)
{
    unsigned char buf[256];
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    int offset = read_control_page(fd, buf, sizeof buf);
    if (offset < 0)
        return 1;
    int current = (buf[offset + 2] >> 2) & 1;
    if (want) {
        int value = atoi(want) ? 1 : 0;
        int page_len = buf[offset + 1] + 2;
        /* Parameter list: a mode parameter header (10) without block
         * descriptors, then the page exactly as the drive reported it, with
         * PS cleared and only D_SENSE changed: libata refuses any other change. */
        unsigned char list[8 + 64];
        memset(list, 0, sizeof list);
        memcpy(list + 8, buf + offset, (size_t)page_len);
        list[8] &= 0x7F;
        if (value)
            list[8 + 2] |= 0x04;
        else
            list[8 + 2] &= (unsigned char)~0x04;
        int list_len = 8 + page_len;
        unsigned char cdb[10] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
        cdb[7] = (unsigned char)(list_len >> 8);
        cdb[8] = (unsigned char)list_len;
        struct result r;
        if (sg_command(fd, cdb, sizeof cdb, SG_DXFER_TO_DEV, list, list_len, &r) < 0 || r.status != 0) {
            fprintf(stderr, "e2e-helper: MODE SELECT(10) failed\n");
            print_result(&r);
            close(fd);
            return 1;
        }
        offset = read_control_page(fd, buf, sizeof buf);
        if (offset < 0)
            return 1;
        current = (buf[offset + 2] >> 2) & 1;
        if (current != value) {
            fprintf(stderr, "e2e-helper: D_SENSE is %d after setting it to %d\n", current, value);
            printf("dsense=%d\n", current);
            close(fd);
            return 1;
        }
    }
    printf("dsense=%d\n", current);
    close(fd);
    return 0;
}

/* ---- ATA PASS-THROUGH ---------------------------------------------------- */

/* ATA PASS-THROUGH (16), PIO data-in of one sector. */
static int ata_pio_in(int fd, int command, int feature, int lba_low, int ck_cond,
                      unsigned char *data, struct result *r)
{
    unsigned char cdb[16];
    memset(cdb, 0, sizeof cdb);
    cdb[0] = 0x85;
    cdb[1] = 4 << 1;                                     /* PIO data-in */
    cdb[2] = (unsigned char)((ck_cond ? 0x20 : 0) | 0x08 | 0x04 | 0x02); /* T_DIR, BYT_BLOK, T_LENGTH=count */
    cdb[4] = (unsigned char)feature;
    cdb[6] = 1;                                          /* count */
    cdb[8] = (unsigned char)lba_low;
    if (command == 0xB0) {                               /* SMART signature */
        cdb[10] = 0x4F;
        cdb[12] = 0xC2;
    }
    cdb[13] = 0x40;
    cdb[14] = (unsigned char)command;
    memset(data, 0, 512);
    return sg_command(fd, cdb, sizeof cdb, SG_DXFER_FROM_DEV, data, 512, r);
}

/* ATA PASS-THROUGH (16) SMART command without data, CK_COND set. Returns the
 * sense key: 1 (RECOVERED ERROR) when the drive completed it, 0Bh (ABORTED
 * COMMAND) when it aborted it; -1 on a transport failure. */
static int smart_no_data(int fd, int feature)
{
    unsigned char cdb[16];
    struct result r;
    memset(cdb, 0, sizeof cdb);
    cdb[0] = 0x85;
    cdb[1] = 3 << 1;                                     /* non-data */
    cdb[2] = 0x20;                                       /* CK_COND */
    cdb[4] = (unsigned char)feature;
    cdb[10] = 0x4F;
    cdb[12] = 0xC2;
    cdb[13] = 0x40;
    cdb[14] = 0xB0;
    if (sg_command(fd, cdb, sizeof cdb, SG_DXFER_NONE, NULL, 0, &r) < 0 || r.host_status != 0) {
        print_result(&r);
        return -1;
    }
    if (r.status == 0)
        return 1;
    if (r.sense_len < 8)
        return -1;
    int code = r.sense[0] & 0x7F;
    return (code == 0x72 || code == 0x73) ? (r.sense[1] & 0xF) : (r.sense[2] & 0xF);
}

static int do_smart_state(const char *path, const char *want)
{
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    if (want) {
        int on = strcmp(want, "on") == 0;
        if (smart_no_data(fd, on ? 0xD8 : 0xD9) != 1) {
            fprintf(stderr, "e2e-helper: SMART %s OPERATIONS failed\n", on ? "ENABLE" : "DISABLE");
            close(fd);
            return 1;
        }
    }
    int key = smart_no_data(fd, 0xDA);
    close(fd);
    if (key == 1) {
        printf("smart_enabled=1\n");
        return 0;
    }
    if (key == 0xB) {
        printf("smart_enabled=0\n");
        return 0;
    }
    fprintf(stderr, "e2e-helper: SMART RETURN STATUS answered sense key %d\n", key);
    return 1;
}

static void ata_string(const unsigned char *id, int first_word, int words, char *out)
{
    int n = 0;
    for (int w = first_word; w < first_word + words; ++w) {
        out[n++] = (char)id[2 * w + 1];
        out[n++] = (char)id[2 * w];
    }
    out[n] = 0;
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == 0))
        out[--n] = 0;
    int start = 0;
    while (out[start] == ' ')
        ++start;
    memmove(out, out + start, strlen(out + start) + 1);
}

static int do_identify(const char *path)
{
    unsigned char id[512];
    struct result r;
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    if (ata_pio_in(fd, 0xEC, 0, 0, 0, id, &r) < 0 || r.status != 0) {
        fprintf(stderr, "e2e-helper: IDENTIFY DEVICE failed\n");
        print_result(&r);
        close(fd);
        return 1;
    }
    char text[64];
    ata_string(id, 27, 20, text);
    printf("model=%s\n", text);
    ata_string(id, 10, 10, text);
    printf("serial=%s\n", text);
    ata_string(id, 23, 4, text);
    printf("firmware=%s\n", text);
    uint32_t sectors28 = (uint32_t)(id[120] | id[121] << 8 | id[122] << 16 | (uint32_t)id[123] << 24);
    uint64_t sectors48 = 0;
    for (int i = 7; i >= 0; --i)
        sectors48 = (sectors48 << 8) | id[200 + i];
    printf("sectors28=%u\nsectors48=%llu\n", sectors28, (unsigned long long)sectors48);
    unsigned w79 = (unsigned)(id[158] | id[159] << 8), w85 = (unsigned)(id[170] | id[171] << 8);
    printf("rotation=%u\n", (unsigned)(id[434] | id[435] << 8));
    printf("smart_enabled=%u\nwrite_cache_enabled=%u\ndipm_enabled=%u\n", w85 & 1, (w85 >> 5) & 1,
           (w79 >> 3) & 1);
    close(fd);
    return 0;
}

static int do_smart(const char *path)
{
    unsigned char data[512];
    struct result r;
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    if (ata_pio_in(fd, 0xB0, 0xD0, 0, 0, data, &r) < 0 || r.status != 0) {
        fprintf(stderr, "e2e-helper: SMART READ DATA failed\n");
        print_result(&r);
        close(fd);
        return 1;
    }
    unsigned char thresholds[512];
    if (ata_pio_in(fd, 0xB0, 0xD1, 0, 0, thresholds, &r) < 0 || r.status != 0) {
        fprintf(stderr, "e2e-helper: SMART READ THRESHOLDS failed\n");
        print_result(&r);
        close(fd);
        return 1;
    }
    unsigned char sum = 0;
    for (int i = 0; i < 512; ++i)
        sum = (unsigned char)(sum + data[i]);
    printf("checksum=%s\n", sum == 0 ? "ok" : "bad");
    for (int i = 0; i < 30; ++i) {
        const unsigned char *a = data + 2 + 12 * i;
        if (a[0] == 0)
            continue;
        uint64_t raw = 0;
        for (int b = 5; b >= 0; --b)
            raw = (raw << 8) | a[5 + b];
        unsigned threshold = 0;
        for (int t = 0; t < 30; ++t)
            if (thresholds[2 + 12 * t] == a[0])
                threshold = thresholds[2 + 12 * t + 1];
        printf("attribute=%02X value=%u worst=%u threshold=%u flags=%u raw=%llu\n", a[0], a[3], a[4],
               threshold, (unsigned)(a[1] | a[2] << 8), (unsigned long long)raw);
    }
    close(fd);
    return 0;
}

/* Prints a text field of the INQUIRY data without NULs and without the
 * blanks at either end, as the program's own trimming leaves it. */
static void print_field(const char *key, const unsigned char *p, int len)
{
    char text[64];
    int n = 0;
    for (int i = 0; i < len; ++i)
        if (p[i] != 0)
            text[n++] = (char)p[i];
    text[n] = 0;
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
    const char *start = text;
    while (*start == ' ')
        ++start;
    printf("%s=%s\n", key, start);
}

static int do_inquiry(const char *path)
{
    unsigned char data[255];
    unsigned char cdb[6] = {0x12, 0, 0, 0, sizeof data, 0};
    struct result r;
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    memset(data, 0, sizeof data);
    if (sg_command(fd, cdb, sizeof cdb, SG_DXFER_FROM_DEV, data, sizeof data, &r) < 0 || r.status != 0) {
        fprintf(stderr, "e2e-helper: INQUIRY failed\n");
        print_result(&r);
        close(fd);
        return 1;
    }
    printf("device_type=%u\n", data[0] & 0x1F);
    print_field("vendor", data + 8, 8);
    print_field("product", data + 16, 16);
    print_field("revision", data + 32, 4);
    print_field("serial36", data + 36, 8);
    close(fd);
    return 0;
}

/* Sends SMART READ LOG of the SCT status log, which the emulated drive
 * aborts, and reports in which sense format the kernel returned the result. */
static int do_probe_sense(const char *path)
{
    unsigned char data[512];
    struct result r;
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    if (ata_pio_in(fd, 0xB0, 0xD5, 0xE0, 1, data, &r) < 0) {
        fprintf(stderr, "e2e-helper: SG_IO failed: %s\n", strerror(errno));
        close(fd);
        return 1;
    }
    print_result(&r);
    if (r.sense_len < 8) {
        printf("format=none\n");
        close(fd);
        return 1;
    }
    int code = r.sense[0] & 0x7F;
    printf("format=%02x\n", code);
    if (code == 0x72 || code == 0x73) {
        printf("sense_key=%x asc=%02x ascq=%02x\n", r.sense[1] & 0xF, r.sense[2], r.sense[3]);
        for (int d = 8; d + 1 < r.sense_len; d += r.sense[d + 1] + 2) {
            if (r.sense[d] == 0x09 && d + 13 < r.sense_len)
                printf("ata_error=%02x ata_status=%02x\n", r.sense[d + 3], r.sense[d + 13]);
        }
    } else {
        printf("sense_key=%x asc=%02x ascq=%02x\n", r.sense[2] & 0xF, r.sense[12], r.sense[13]);
    }
    close(fd);
    return 0;
}


/* ---- markers and NVMe namespaces ----------------------------------------- */

#define MARKER_BYTES 4096

/* The block node (/dev/nvmeXnY) of namespace nsid of controller node ctrl. */
static int nvme_block_node(const char *ctrl, unsigned nsid, char *out, size_t len)
{
    const char *name = strrchr(ctrl, '/');
    name = name ? name + 1 : ctrl;
    char dir[128];
    snprintf(dir, sizeof dir, "/sys/class/nvme/%s", name);
    DIR *d = opendir(dir);
    if (!d)
        return -1;
    struct dirent *e;
    int found = -1;
    while ((e = readdir(d)) != NULL) {
        if (strncmp(e->d_name, "nvme", 4) != 0 || !strchr(e->d_name + 4, 'n'))
            continue;
        char path[600];
        snprintf(path, sizeof path, "%s/%s/nsid", dir, e->d_name);
        FILE *f = fopen(path, "r");
        if (!f)
            continue;
        unsigned id = 0;
        if (fscanf(f, "%u", &id) == 1 && id == nsid) {
            snprintf(out, len, "/dev/%s", e->d_name);
            found = 0;
        }
        fclose(f);
        if (found == 0)
            break;
    }
    closedir(d);
    return found;
}

/* SCSI READ(10) or WRITE(10) of the first blocks through the sg node, as many as
 * make up `bytes` (0: one block); the block size comes from READ CAPACITY(10). */
static int sg_first_bytes(const char *path, unsigned char *data, int bytes, int write)
{
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    unsigned char capacity[8];
    unsigned char rc10[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct result r;
    if (sg_command(fd, rc10, sizeof rc10, SG_DXFER_FROM_DEV, capacity, sizeof capacity, &r) < 0 ||
        r.status != 0) {
        fprintf(stderr, "e2e-helper: READ CAPACITY(10) failed\n");
        print_result(&r);
        close(fd);
        return 1;
    }
    int block = (capacity[4] << 24) | (capacity[5] << 16) | (capacity[6] << 8) | capacity[7];
    if (block <= 0 || block > MARKER_BYTES || (bytes != 0 && bytes % block != 0)) {
        fprintf(stderr, "e2e-helper: block size %d\n", block);
        close(fd);
        return 1;
    }
    if (bytes == 0)
        bytes = block;
    unsigned char cdb[10] = {write ? 0x2A : 0x28, 0, 0, 0, 0, 0, 0, 0, (unsigned char)(bytes / block), 0};
    /* Under the 6.1 kernel QEMU's AHCI disk has been seen to abort the first
     * queued read after a run of the program (res 41/04, then EH resets the
     * link); the same read goes through after that. */
    for (int attempt = 1;; ++attempt) {
        if (sg_command(fd, cdb, sizeof cdb, write ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV, data, bytes, &r) == 0 &&
            r.status == 0)
            break;
        /* On standard error: the reading on standard output is the same either way. */
        fprintf(stderr, "e2e-helper: %s(10) failed (attempt %d): scsi_status=%02x host_status=%02x "
                "driver_status=%02x sense_len=%d\n", write ? "WRITE" : "READ", attempt,
                r.status, r.host_status, r.driver_status, r.sense_len);
        if (attempt == 3) {
            close(fd);
            return 1;
        }
    }
    close(fd);
    return 0;
}

/* The first 4096 bytes of a namespace through its block node, bypassing the
 * page cache (a format changes the media under the cache). */
static int nvme_first_bytes(const char *ctrl, const char *nsid_text, unsigned char *data, int write)
{
    char node[300];
    if (nvme_block_node(ctrl, (unsigned)atoi(nsid_text), node, sizeof node) < 0) {
        fprintf(stderr, "e2e-helper: no block node for namespace %s of %s\n", nsid_text, ctrl);
        return 2;
    }
    int fd = open(node, (write ? O_WRONLY : O_RDONLY) | O_DIRECT | O_SYNC);
    if (fd < 0) {
        fprintf(stderr, "e2e-helper: cannot open %s: %s\n", node, strerror(errno));
        return 2;
    }
    ssize_t n = write ? pwrite(fd, data, MARKER_BYTES, 0) : pread(fd, data, MARKER_BYTES, 0);
    close(fd);
    if (n != MARKER_BYTES) {
        fprintf(stderr, "e2e-helper: %s of %s: %s\n", write ? "write" : "read", node,
                n < 0 ? strerror(errno) : "short");
        return 1;
    }
    return 0;
}

static int do_marker(const char *path, const char *text, const char *nsid, int write)
{
    static unsigned char data[MARKER_BYTES] __attribute__((aligned(4096)));
    memset(data, 0, sizeof data);
    if (write)
        strncpy((char *)data, text, 255);
    int rc = nsid ? nvme_first_bytes(path, nsid, data, write) : sg_first_bytes(path, data, 0, write);
    if (rc != 0)
        return rc;
    if (!write) {
        char shown[257];
        int n = 0;
        while (n < 256 && data[n] >= 0x20 && data[n] < 0x7F) {
            shown[n] = (char)data[n];
            ++n;
        }
        shown[n] = 0;
        printf("marker=%s\n", shown);
    }
    return 0;
}

/* A checksum (64-bit FNV-1a) of the first 4096 bytes and the text of their last ten,
 * where a swap area keeps its signature: through the sg node (READ(10) of as many
 * blocks as that takes), or, with NSID, the namespace's block node. Reading works
 * while the kernel holds the disk (as swap, say), where a marker cannot be written. */
/* FNV-1a, 64 bits: carry the hash from one chunk to the next. */
#define FNV_START 0xcbf29ce484222325ULL
static unsigned long long fnv1a(unsigned long long hash, const unsigned char *data, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        hash = (hash ^ data[i]) * 0x100000001b3ULL;
    return hash;
}

static int do_checksum(const char *path, const char *nsid)
{
    static unsigned char data[MARKER_BYTES] __attribute__((aligned(4096)));
    memset(data, 0, sizeof data);
    int rc = nsid ? nvme_first_bytes(path, nsid, data, 0) : sg_first_bytes(path, data, MARKER_BYTES, 0);
    if (rc != 0)
        return rc;
    unsigned long long hash = fnv1a(FNV_START, data, MARKER_BYTES);
    char last[11];
    for (int i = 0; i < 10; ++i) {
        unsigned char c = data[MARKER_BYTES - 10 + i];
        last[i] = c >= 0x20 && c < 0x7F ? (char)c : '.';
    }
    last[10] = 0;
    printf("checksum=%016llx\nlast10=%s\n", hash, last);
    return 0;
}

static int do_nvme_ns(const char *ctrl, const char *nsid_text)
{
    static unsigned char id[4096] __attribute__((aligned(4096)));
    unsigned nsid = (unsigned)atoi(nsid_text);
    int fd = open(ctrl, O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "e2e-helper: cannot open %s: %s\n", ctrl, strerror(errno));
        return 2;
    }
    struct nvme_admin_cmd cmd;
    memset(&cmd, 0, sizeof cmd);
    memset(id, 0, sizeof id);
    cmd.opcode = 0x06;
    cmd.nsid = nsid;
    cmd.addr = (unsigned long long)(uintptr_t)id;
    cmd.data_len = sizeof id;
    cmd.cdw10 = 0;  /* CNS 00h: Identify Namespace */
    int rc = ioctl(fd, NVME_IOCTL_ADMIN_CMD, &cmd);
    close(fd);
    if (rc != 0) {
        fprintf(stderr, "e2e-helper: Identify Namespace %u: %d\n", nsid, rc);
        return 1;
    }
    unsigned flbas = id[26];
    unsigned index = (flbas & 0x0F) | ((flbas >> 1) & 0x30);
    const unsigned char *f = id + 128 + 4 * index;
    uint64_t nsze = 0;
    for (int i = 7; i >= 0; --i)
        nsze = (nsze << 8) | id[i];
    printf("nsze=%llu\nnlbaf=%u\nflbas=%u\nlbaf=%u\nlba_bytes=%u\nmetadata_bytes=%u\ndps=%u\ndpc=%u\n",
           (unsigned long long)nsze, id[25], flbas, index, 1u << f[2], (unsigned)(f[0] | f[1] << 8), id[29],
           id[28]);
    char node[300];
    if (nvme_block_node(ctrl, nsid, node, sizeof node) == 0) {
        int bfd = open(node, O_RDONLY);
        int size = 0;
        if (bfd >= 0 && ioctl(bfd, BLKSSZGET, &size) == 0)
            printf("kernel_block_size=%d\n", size);
        if (bfd >= 0)
            close(bfd);
    }
    return 0;
}

/* ---- SMART EXECUTE OFF-LINE IMMEDIATE -------------------------------------- */

/* Sends the subcommand as a non-data ATA PASS-THROUGH (16) with CK_COND, so that
 * a completed command also comes back with sense (RECOVERED ERROR), and tells from
 * the sense key whether the drive completed (01h) or aborted (0Bh) it. */
static int do_offline(const char *path, const char *subcommand_text)
{
    char *end = NULL;
    long subcommand = strtol(subcommand_text, &end, 16);
    if (end == subcommand_text || *end != 0 || subcommand < 0 || subcommand > 0xFF) {
        fprintf(stderr, "e2e-helper: subcommand %s is not a hexadecimal byte\n", subcommand_text);
        return 2;
    }
    unsigned char cdb[16];
    memset(cdb, 0, sizeof cdb);
    cdb[0] = 0x85;
    cdb[1] = 3 << 1;                                     /* non-data */
    cdb[2] = 0x20;                                       /* CK_COND */
    cdb[4] = 0xD4;                                       /* EXECUTE OFF-LINE IMMEDIATE */
    cdb[8] = (unsigned char)subcommand;
    cdb[10] = 0x4F;
    cdb[12] = 0xC2;
    cdb[13] = 0x40;
    cdb[14] = 0xB0;
    struct result r;
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    if (sg_command(fd, cdb, sizeof cdb, SG_DXFER_NONE, NULL, 0, &r) < 0) {
        fprintf(stderr, "e2e-helper: SG_IO failed: %s\n", strerror(errno));
        close(fd);
        return 1;
    }
    close(fd);
    print_result(&r);
    int key = -1;
    if (r.sense_len >= 8) {
        int code = r.sense[0] & 0x7F;
        key = (code == 0x72 || code == 0x73) ? (r.sense[1] & 0xF) : (r.sense[2] & 0xF);
    }
    const char *outcome = "unknown";
    if (r.status == 0 && r.host_status == 0 && key < 0)
        outcome = "completed";
    else if (key == 0x1)
        outcome = "completed";
    else if (key == 0xB)
        outcome = "aborted";
    printf("offline=%02lX outcome=%s sense_key=%x\n", subcommand, outcome, key < 0 ? 0 : key);
    return 0;
}

/* ---- everyday drive settings: IDENTIFY words, the self-test log, NVMe features ---- */

static int do_identify_word(const char *path, const char *word_text)
{
    unsigned char id[512];
    struct result r;
    int word = atoi(word_text);
    if (word < 0 || word > 255)
        return 2;
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    if (ata_pio_in(fd, 0xEC, 0, 0, 0, id, &r) < 0 || r.status != 0) {
        fprintf(stderr, "e2e-helper: IDENTIFY DEVICE failed\n");
        print_result(&r);
        close(fd);
        return 1;
    }
    printf("word=%d value=%04X\n", word, (unsigned)(id[2 * word] | id[2 * word + 1] << 8));
    close(fd);
    return 0;
}

static int do_selftest_log(const char *path)
{
    unsigned char log[512];
    struct result r;
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    /* SMART READ LOG (D5h) of log 06h, one sector. */
    if (ata_pio_in(fd, 0xB0, 0xD5, 0x06, 0, log, &r) < 0 || r.status != 0) {
        fprintf(stderr, "e2e-helper: SMART READ LOG 06h failed\n");
        print_result(&r);
        close(fd);
        return 1;
    }
    close(fd);
    /* 21 entries of 24 bytes from byte 2; byte 508 indexes the newest (1-based). */
    unsigned newest = log[508];
    if (newest == 0 || newest > 21) {
        printf("entries=0\n");
        return 0;
    }
    const unsigned char *e = log + 2 + 24 * (newest - 1);
    printf("subcommand=%02X status=%02X\n", e[0], e[1]);
    return 0;
}

static int do_nvme_feature(const char *ctrl, const char *fid_text, const char *nsid_text)
{
    int fd = open(ctrl, O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "e2e-helper: cannot open %s: %s\n", ctrl, strerror(errno));
        return 2;
    }
    struct nvme_admin_cmd cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.opcode = 0x0A;
    cmd.nsid = (unsigned)strtoul(nsid_text, NULL, 0);
    cmd.cdw10 = (unsigned)strtoul(fid_text, NULL, 16) & 0xFF;  /* SEL 0: current */
    int rc = ioctl(fd, NVME_IOCTL_ADMIN_CMD, &cmd);
    close(fd);
    if (rc != 0) {
        printf("status=%04X\n", (unsigned)rc);
        return 1;
    }
    printf("feature=%02X result=%u\n", cmd.cdw10, cmd.result);
    return 0;
}

/* ---- NVMe admin commands ------------------------------------------------ */

/* One admin command through the driver's pass-through; prints the driver's
 * result (0, the NVMe status, or -1 with errno) and returns it. */
static int nvme_admin(int fd, unsigned opcode, unsigned nsid, unsigned cdw10, unsigned cdw11,
                      void *data, unsigned len, unsigned *result)
{
    struct nvme_admin_cmd c;
    memset(&c, 0, sizeof c);
    c.opcode = (unsigned char)opcode;
    c.nsid = nsid;
    c.addr = (unsigned long long)(uintptr_t)data;
    c.data_len = len;
    c.cdw10 = cdw10;
    c.cdw11 = cdw11;
    c.timeout_ms = 20000;
    int rc = ioctl(fd, NVME_IOCTL_ADMIN_CMD, &c);
    if (rc < 0)
        printf("status=-1 errno=%d\n", errno);
    else
        printf("status=%d\n", rc);
    if (result)
        *result = c.result;
    return rc;
}

static void print_hex(const unsigned char *data, unsigned len)
{
    printf("data=");
    for (unsigned i = 0; i < len; ++i)
        printf("%02X", data[i]);
    printf("\n");
}

/* The namespace id of a namespace node; 0 for the controller node. */
static unsigned node_nsid(int fd)
{
    int id = ioctl(fd, NVME_IOCTL_ID);
    return id > 0 ? (unsigned)id : 0;
}

static int do_nvme_identify(const char *path, const char *cns_text, const char *nsid_text)
{
    static unsigned char data[4096];
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    unsigned cns = (unsigned)strtoul(cns_text, NULL, 0);
    unsigned nsid = nsid_text ? (unsigned)strtoul(nsid_text, NULL, 0) : (cns == 0 ? node_nsid(fd) : 0);
    memset(data, 0, sizeof data);
    printf("nsid=%u\n", nsid);
    int rc = nvme_admin(fd, 0x06, nsid, cns, 0, data, sizeof data, NULL);
    if (rc == 0)
        print_hex(data, sizeof data);
    close(fd);
    return rc == 0 ? 0 : 1;
}

static int do_nvme_get_feature(const char *path, const char *fid_text)
{
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    unsigned result = 0;
    int rc = nvme_admin(fd, 0x0A, 0, (unsigned)strtoul(fid_text, NULL, 0) & 0xFF, 0, NULL, 0, &result);
    if (rc == 0)
        printf("result=%08X\n", result);
    close(fd);
    return 0;
}

static int do_nvme_log(const char *path, const char *lid_text, const char *bytes_text, const char *nsid_text)
{
    static unsigned char data[16384];
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    unsigned lid = (unsigned)strtoul(lid_text, NULL, 0) & 0xFF;
    unsigned bytes = (unsigned)strtoul(bytes_text, NULL, 0);
    if (bytes < 4 || bytes > sizeof data || bytes % 4 != 0) {
        fprintf(stderr, "e2e-helper: a log of 4 to %u bytes, a multiple of 4\n", (unsigned)sizeof data);
        close(fd);
        return 2;
    }
    unsigned nsid = nsid_text ? (unsigned)strtoul(nsid_text, NULL, 0) : node_nsid(fd);
    memset(data, 0, sizeof data);
    printf("nsid=%u\n", nsid);
    int rc = nvme_admin(fd, 0x02, nsid, lid | ((bytes / 4 - 1) << 16), 0, data, bytes, NULL);
    if (rc == 0)
        print_hex(data, bytes);
    close(fd);
    return 0;
}

static int do_nvme_set_feature(const char *path, const char *fid_text, const char *nsid_text,
                               const char *value_text)
{
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    unsigned fid = (unsigned)strtoul(fid_text, NULL, 16) & 0xFF;
    unsigned nsid = (unsigned)strtoul(nsid_text, NULL, 0);
    unsigned value = (unsigned)strtoul(value_text, NULL, 0);
    int rc = nvme_admin(fd, 0x09, nsid, fid, value, NULL, 0, NULL);
    close(fd);
    return rc == 0 ? 0 : 1;
}

static int do_nvme_write(const char *ctrl, const char *nsid_text, const char *kib_text)
{
    enum { CHUNK = 64 * 1024, START = 1024 * 1024 };
    static unsigned char data[CHUNK] __attribute__((aligned(4096)));
    char node[300];
    if (nvme_block_node(ctrl, (unsigned)atoi(nsid_text), node, sizeof node) < 0) {
        fprintf(stderr, "e2e-helper: no block node for namespace %s of %s\n", nsid_text, ctrl);
        return 2;
    }
    long long bytes = atoll(kib_text) * 1024;
    if (bytes <= 0 || bytes % CHUNK != 0) {
        fprintf(stderr, "e2e-helper: a multiple of %d KiB\n", CHUNK / 1024);
        return 2;
    }
    int fd = open(node, O_WRONLY | O_DIRECT | O_SYNC);
    if (fd < 0) {
        fprintf(stderr, "e2e-helper: cannot open %s: %s\n", node, strerror(errno));
        return 2;
    }
    memset(data, 0xA5, sizeof data);
    long long done = 0;
    for (; done < bytes; done += CHUNK) {
        if (pwrite(fd, data, CHUNK, START + done) != CHUNK) {
            fprintf(stderr, "e2e-helper: write of %s: %s\n", node, strerror(errno));
            close(fd);
            return 1;
        }
    }
    close(fd);
    printf("written=%lld\n", done);
    return 0;
}

/* What decides whether a format of one namespace reaches the others: Identify
 * Controller's FNA (byte 524) and NN (bytes 516-519), and how many namespaces the
 * active namespace list (CNS 02h) names. */
static int do_nvme_format_attributes(const char *path)
{
    static unsigned char data[4096];
    int fd = open_node(path);
    if (fd < 0)
        return 2;
    memset(data, 0, sizeof data);
    if (nvme_admin(fd, 0x06, 0, 1, 0, data, sizeof data, NULL) != 0) {
        close(fd);
        return 1;
    }
    unsigned nn = data[516] | data[517] << 8 | data[518] << 16 | (unsigned)data[519] << 24;
    printf("fna=%u\nnn=%u\n", data[524], nn);
    memset(data, 0, sizeof data);
    if (nvme_admin(fd, 0x06, 0, 2, 0, data, sizeof data, NULL) != 0) {
        close(fd);
        return 1;
    }
    unsigned active = 0;
    while (active < 1024 && (data[4 * active] | data[4 * active + 1] | data[4 * active + 2] | data[4 * active + 3]))
        ++active;
    printf("active_namespaces=%u\n", active);
    close(fd);
    return 0;
}

/* Where a text written to the node would land: from the start, or at the end for
 * a write that appends. */
#define CHECKSUM_SPAN (8u << 20)

static int do_block_checksum(const char *path)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "e2e-helper: cannot open %s: %s\n", path, strerror(errno));
        return 2;
    }
    uint64_t size = 0;
    if (ioctl(fd, BLKGETSIZE64, &size) != 0 || size == 0) {
        fprintf(stderr, "e2e-helper: %s is no block device with a size\n", path);
        close(fd);
        return 2;
    }
    uint64_t span = size < CHECKSUM_SPAN ? size : CHECKSUM_SPAN;
    uint64_t starts[2] = {0, size - span};
    unsigned long long hash = FNV_START;
    static unsigned char chunk[1 << 16];
    for (int part = 0; part < 2; ++part) {
        for (uint64_t done = 0; done < span;) {
            size_t want = span - done < sizeof chunk ? (size_t)(span - done) : sizeof chunk;
            ssize_t n = pread(fd, chunk, want, (off_t)(starts[part] + done));
            if (n <= 0) {
                fprintf(stderr, "e2e-helper: read of %s: %s\n", path, n < 0 ? strerror(errno) : "short");
                close(fd);
                return 1;
            }
            hash = fnv1a(hash, chunk, (size_t)n);
            done += (uint64_t)n;
        }
    }
    close(fd);
    printf("sum=%016llx\n", hash);
    return 0;
}

/* Traces the program's system calls: at each return of open, openat or openat2 that
 * gave a descriptor below 3, the node /proc names for it is reported. Any other way to
 * a descriptor (dup2, fcntl) is the program's own choice and not counted. */
static int do_low_fds(const char *fds, char **program)
{
    for (const char *c = fds; *c; ++c) {
        if (*c < '0' || *c > '2') {
            fprintf(stderr, "e2e-helper: descriptors are 0, 1 and 2\n");
            return 2;
        }
    }
    fflush(stdout);
    pid_t child = fork();
    if (child < 0) {
        perror("e2e-helper: fork");
        return 1;
    }
    if (child == 0) {
        for (const char *c = fds; *c; ++c)
            close(*c - '0');
        ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        raise(SIGSTOP);
        execvp(program[0], program);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        fprintf(stderr, "e2e-helper: the program did not stop for tracing\n");
        return 1;
    }
    ptrace(PTRACE_SETOPTIONS, child, NULL, (void *)(long)(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int low = 0;
    long number = -1;
    int signal_to_pass = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, NULL, (void *)(long)signal_to_pass) != 0) {
            perror("e2e-helper: ptrace");
            return 1;
        }
        signal_to_pass = 0;
        if (waitpid(child, &status, 0) != child) {
            perror("e2e-helper: waitpid");
            return 1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            if (WSTOPSIG(status) != SIGTRAP)
                signal_to_pass = WSTOPSIG(status);
            continue;
        }
        struct __ptrace_syscall_info info;
        memset(&info, 0, sizeof info);
        if (ptrace(PTRACE_GET_SYSCALL_INFO, child, (void *)sizeof info, &info) <= 0)
            continue;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            number = (long)info.entry.nr;
            continue;
        }
        if (info.op != PTRACE_SYSCALL_INFO_EXIT)
            continue;
        int opening = number == SYS_openat || number == SYS_open;
#ifdef SYS_openat2
        opening = opening || number == SYS_openat2;
#endif
        if (!opening || info.exit.is_error || info.exit.rval < 0 || info.exit.rval > 2)
            continue;
        char link[64], target[4096];
        snprintf(link, sizeof link, "/proc/%d/fd/%lld", (int)child, (long long)info.exit.rval);
        ssize_t n = readlink(link, target, sizeof target - 1);
        target[n > 0 ? n : 0] = 0;
        printf("low-open fd=%lld target=%s\n", (long long)info.exit.rval, target);
        if (strncmp(target, "/dev/", 5) == 0 && strcmp(target, "/dev/null") != 0)
            ++low;
    }
    printf("low-node-opens=%d\n", low);
    if (WIFEXITED(status))
        printf("status=%d\n", WEXITSTATUS(status));
    else
        printf("signal=%d\n", WTERMSIG(status));
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 4 && strcmp(argv[1], "low-fds") == 0)
        return do_low_fds(argv[2], argv + 3);
    if (argc == 3 && strcmp(argv[1], "block-checksum") == 0)
        return do_block_checksum(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "dsense") == 0)
        return do_dsense(argv[2], argc >= 4 ? argv[3] : NULL);
    if (argc == 3 && strcmp(argv[1], "identify") == 0)
        return do_identify(argv[2]);
    if (argc == 3 && strcmp(argv[1], "smart") == 0)
        return do_smart(argv[2]);
    if (argc == 3 && strcmp(argv[1], "inquiry") == 0)
        return do_inquiry(argv[2]);
    if (argc == 3 && strcmp(argv[1], "probe-sense") == 0)
        return do_probe_sense(argv[2]);
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "marker-write") == 0)
        return do_marker(argv[2], argv[3], argc == 5 ? argv[4] : NULL, 1);
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "marker-read") == 0)
        return do_marker(argv[2], NULL, argc == 4 ? argv[3] : NULL, 0);
    if (argc == 4 && strcmp(argv[1], "nvme-ns") == 0)
        return do_nvme_ns(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "offline") == 0)
        return do_offline(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "identify-word") == 0)
        return do_identify_word(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "selftest-log") == 0)
        return do_selftest_log(argv[2]);
    if (argc == 5 && strcmp(argv[1], "nvme-feature") == 0)
        return do_nvme_feature(argv[2], argv[3], argv[4]);
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "smart-state") == 0)
        return do_smart_state(argv[2], argc == 4 ? argv[3] : NULL);
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "nvme-identify") == 0)
        return do_nvme_identify(argv[2], argv[3], argc == 5 ? argv[4] : NULL);
    if (argc == 4 && strcmp(argv[1], "nvme-feature") == 0)
        return do_nvme_get_feature(argv[2], argv[3]);
    if ((argc == 5 || argc == 6) && strcmp(argv[1], "nvme-log") == 0)
        return do_nvme_log(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : NULL);
    if (argc == 6 && strcmp(argv[1], "nvme-set-feature") == 0)
        return do_nvme_set_feature(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 5 && strcmp(argv[1], "nvme-write") == 0)
        return do_nvme_write(argv[2], argv[3], argv[4]);
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "checksum") == 0)
        return do_checksum(argv[2], argc == 4 ? argv[3] : NULL);
    if (argc == 3 && strcmp(argv[1], "nvme-format-attributes") == 0)
        return do_nvme_format_attributes(argv[2]);
    fprintf(stderr, "usage: e2e-helper dsense|identify|smart|inquiry|probe-sense DEV [value]\n"
                    "       e2e-helper marker-write DEV TEXT [NSID] | marker-read DEV [NSID] | nvme-ns DEV NSID\n"
                    "       e2e-helper block-checksum BLOCKDEV\n"
                    "       e2e-helper offline DEV SUBCOMMAND | smart-state DEV [on|off]\n"
                    "       e2e-helper identify-word DEV N | selftest-log DEV | nvme-feature DEV FID [NSID]\n"
                    "       e2e-helper nvme-identify DEV CNS [NSID] | nvme-log DEV LID BYTES [NSID]\n"
                    "       e2e-helper nvme-set-feature DEV FID NSID VALUE | nvme-write DEV NSID KIB\n"
                    "       e2e-helper nvme-format-attributes DEV | checksum DEV [NSID]\n"
                    "       e2e-helper low-fds FDS PROGRAM [ARG ...]\n");
    return 2;
}
