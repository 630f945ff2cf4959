/* HELLO.C: prints a greeting and the CRC-16 of the text it printed. */
#include <stdio.h>
#include <string.h>

/* CRC-16 with the polynomial 0xA001 (reflected 0x8005), initial value 0. */
static unsigned short crc16(const unsigned char *bytes, size_t count)
{
    unsigned short crc = 0;
    size_t i;
    int bit;

    for (i = 0; i < count; i++) {
        crc ^= bytes[i];
        for (bit = 0; bit < 8; bit++) {
            if (crc & 1)
                crc = (unsigned short)((crc >> 1) ^ 0xA001);
            else
                crc = (unsigned short)(crc >> 1);
        }
    }
    return crc;
}

/* Prints the table that a faster version would use, eight to a line. */
static void print_table(void)
{
    unsigned short value;
    int index;
    int bit;

    for (index = 0; index < 256; index++) {
        value = (unsigned short)index;
        for (bit = 0; bit < 8; bit++) {
            if (value & 1)
                value = (unsigned short)((value >> 1) ^ 0xA001);
            else
                value = (unsigned short)(value >> 1);
        }
        printf("0x%04X%s", value, (index % 8 == 7) ? ",\n" : ", ");
    }
}

int main(int argc, char **argv)
{
    const char *greeting = "Hello from a self-extracting archive!";
    unsigned short crc;

    if (argc > 1 && strcmp(argv[1], "-t") == 0) {
        print_table();
        return 0;
    }
    printf("%s\n", greeting);
    crc = crc16((const unsigned char *)greeting, strlen(greeting));
    printf("CRC-16 of the greeting: %04X\n", crc);
    return 0;
}
