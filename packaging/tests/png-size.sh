# png_size FILE: prints "WIDTHxHEIGHT" of a PNG from its IHDR chunk, or nothing for a file that
# is not a PNG. Sourced by the checks.
png_size() {
    local sig
    sig=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
    [[ $sig == 89504e470d0a1a0a ]] || return 1
    # Width and height follow the signature and the IHDR header, as 32-bit big-endian numbers.
    od -An -tu1 -j16 -N8 "$1" |
        awk '{printf "%dx%d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'
}
