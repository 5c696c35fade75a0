/* The tick's necessary work and nothing more, for the idle meter to run
 * beside the program: every 100 ms one clock read, one read of the 24-byte
 * port file, the eight inputs evaluated and one 1-byte write of the control
 * byte. The inputs are wired as the meter's settings wire the program's
 * (input 1 a key switch, input 2 a fire loop, the rest door loops, no
 * delays, no siren time), so its lamps flash as the program's do in each
 * state, and the meter proves from its file that it ran.
 *   lean_tick PORT_FILE */
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

enum { Disarmed, Armed, Alarm, AlwaysAlarm };
enum { KeySwitch, Always, Door };

/* Port "$278": the third block of the file. */
enum { InputsByte = 17, ControlByte = 19 };

static const int Modes[8] = {KeySwitch, Always, Door, Door, Door, Door, Door, Door};
static const uint8_t AlwaysLoops = 0x02;

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const int fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 1;
    int state = Disarmed;
    int phase = 0;
    uint8_t latched = 0;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t due = (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
    for (;;) {
        due += 100000000;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = due - ((int64_t)now.tv_sec * 1000000000 + now.tv_nsec);
        if (left > 0)
            poll(0, 0, (int)((left + 999999) / 1000000));

        uint8_t image[25];
        const uint8_t lines = pread(fd, image, sizeof image, 0) == 24 ? image[InputsByte] : 0;
        if (++phase > 9)
            phase = 0;
        for (int i = 0; i < 8; ++i) {
            const uint8_t bit = (uint8_t)(1u << i);
            const int open = (lines & bit) != 0;
            switch (Modes[i]) {
            case KeySwitch:
                if (state == Disarmed && open) {
                    state = Armed;
                } else if (state != Disarmed && !open) {
                    state = Disarmed;
                    latched &= lines & AlwaysLoops;
                }
                break;
            case Always:
                if (open && !(latched & bit)) {
                    latched |= bit;
                    state = state == Disarmed ? AlwaysAlarm : Alarm;
                    phase = 0;
                }
                break;
            default:
                if (open && !(latched & bit) && (state == Armed || state == Alarm)) {
                    latched |= bit;
                    state = Alarm;
                    phase = 0;
                }
                break;
            }
        }
        int green = 0;
        int red = 0;
        switch (state) {
        case Disarmed: green = phase == 1; break;
        case Armed: red = phase == 1; break;
        case Alarm: red = (phase >= 1 && phase <= 3) || (phase >= 6 && phase <= 8); break;
        default: red = 1; break;
        }
        const uint8_t control = (uint8_t)(0x2B & ~(green ? 0x01 : 0) & ~(red ? 0x02 : 0));
        if (pwrite(fd, &control, 1, ControlByte) != 1)
            return 1;
    }
}
