; bench_vm's programs, written the way a script compiler lays out C-like
; code: locals and temporaries are frame words, every expression goes
; through a temporary, loops test at the top, fields and array elements are
; reached through a computed address. Each function answers one word; its
; twin in programs.lua answers the same (as a signed 32-bit value). Big data
; lies at gp+65536 and up.
;
; A call builds the callee's frame at lp+64 ("enter 64, n" returns n
; instructions after itself): its arguments at [lp+16]..., the caller's own
; words then at [lp-48]...
.entry main
.export main 0
.export fib 1
.export loop 1
.export sieve 1
.export tak 3
.export matmul 1
.export records 2
.export hash 1
.export isort 1
.export calls 1
.export mixed 1
.export fibdec 1
.export takdec 3
.export loop3 1
.export queens 1
.export mandel 1
.export bubble 1
.export hostloop 1
.export host3 1
.import vec_add
.import vec_rotate
.import vec_mul_matr
.import mart_mul_matr
.import vec_add2
.import vec_rotate2
.import mart_mul_matr2
.import vec_cross
.word 8192 1.0f, 2.0f, 3.0f
.word 8208 0.001f, 0.002f, 0.003f
.word 8224 1000, 2000, 3000
.word 8240 1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f
.word 8288 1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f
.word 8336 0.5f, 0.25f, 0.125f
  hlt
main:
  ret

; fib(n): n < 2 ? n : fib(n - 1) + fib(n - 2)
fib:
  mov  [lp+20], [lp+16]
  ll   [lp+20], 2
  cmpz [lp+20]
  jz   recurse
  mov  [lp+12], [lp+16]
  ret
recurse:
  enter 28, 4
  mov  [lp+16], [lp-12]
  sub  [lp+16], 1
  call fib
  mov  [lp+24], [lp+40]
  enter 28, 4
  mov  [lp+16], [lp-12]
  sub  [lp+16], 2
  call fib
  add  [lp+24], [lp+40]
  mov  [lp+12], [lp+24]
  ret

; loop(n): the sum of n, n-1, ..., 1 (wrapping)
loop:
  mov  [lp+20], 0
  mov  [lp+24], [lp+16]
again:
  add  [lp+20], [lp+24]
  sub  [lp+24], 1
  cmpz [lp+24]
  jnz  again
  mov  [lp+12], [lp+20]
  ret

; sieve(n): the count of primes below n; one flag word each at gp+65536
sieve:
  mov  [lp+20], gp+65544
  mov  [lp+24], [lp+16]
  sub  [lp+24], 2
fill:
  mov  [[lp+20]], 1
  add  [lp+20], 4
  sub  [lp+24], 1
  cmpz [lp+24]
  jnz  fill
  mov  [lp+44], [lp+16]
  shl  [lp+44], 2
  add  [lp+44], gp+65536
  mov  [lp+28], 2
mark:
  mov  [lp+32], [lp+28]
  mul  [lp+32], [lp+28]
  mov  [lp+36], [lp+32]
  ll   [lp+36], [lp+16]
  cmpz [lp+36]
  jz   counting
  mov  [lp+20], [lp+28]
  shl  [lp+20], 2
  add  [lp+20], gp+65536
  cmpz [[lp+20]]
  jz   nexti
  mov  [lp+40], [lp+28]
  shl  [lp+40], 2
  mov  [lp+20], [lp+32]
  shl  [lp+20], 2
  add  [lp+20], gp+65536
inner:
  mov  [[lp+20]], 0
  add  [lp+20], [lp+40]
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+44]
  cmpz [lp+36]
  jnz  inner
nexti:
  add  [lp+28], 1
  jmp  mark
counting:
  mov  [lp+24], 0
  mov  [lp+20], gp+65544
again2:
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+44]
  cmpz [lp+36]
  jz   done
  add  [lp+24], [[lp+20]]
  add  [lp+20], 4
  jmp  again2
done:
  mov  [lp+12], [lp+24]
  ret

; tak(x, y, z): y < x ? tak(tak(x-1, y, z), tak(y-1, z, x), tak(z-1, x, y)) : z
tak:
  mov  [lp+28], [lp+20]
  ll   [lp+28], [lp+16]
  cmpz [lp+28]
  jnz  takrec
  mov  [lp+12], [lp+24]
  ret
takrec:
  enter 40, 6
  mov  [lp+16], [lp-24]
  sub  [lp+16], 1
  mov  [lp+20], [lp-20]
  mov  [lp+24], [lp-16]
  call tak
  mov  [lp+32], [lp+52]
  enter 40, 6
  mov  [lp+16], [lp-20]
  sub  [lp+16], 1
  mov  [lp+20], [lp-16]
  mov  [lp+24], [lp-24]
  call tak
  mov  [lp+36], [lp+52]
  enter 40, 6
  mov  [lp+16], [lp-16]
  sub  [lp+16], 1
  mov  [lp+20], [lp-24]
  mov  [lp+24], [lp-20]
  call tak
  enter 40, 5
  mov  [lp+24], [lp+12]
  mov  [lp+16], [lp-8]
  mov  [lp+20], [lp-4]
  call tak
  mov  [lp+12], [lp+52]
  ret

; matmul(n): A[i] = 7i & 31 and B[i] = (3i + 1) & 15 for i < n*n, C = A B
; (n x n words in rows at gp+65536, then B, then C); answers the sum of C.
; i [lp+20], j [lp+24], k [lp+28], s [lp+32], temporaries [lp+36], [lp+40];
; the row size n*4 at [lp+44], B at [lp+48], C at [lp+52].
matmul:
  mov  [lp+44], [lp+16]
  shl  [lp+44], 2
  mov  [lp+48], [lp+44]
  mul  [lp+48], [lp+16]
  mov  [lp+52], [lp+48]
  shl  [lp+52], 1
  add  [lp+48], gp+65536
  add  [lp+52], gp+65536
  mov  [lp+24], [lp+16]
  mul  [lp+24], [lp+16]
  mov  [lp+20], 0
mfill:
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+24]
  cmpz [lp+36]
  jz   mfilled
  mov  [lp+36], [lp+20]
  shl  [lp+36], 2
  add  [lp+36], gp+65536
  mov  [lp+40], [lp+20]
  mul  [lp+40], 7
  and  [lp+40], 31
  mov  [[lp+36]], [lp+40]
  mov  [lp+36], [lp+20]
  shl  [lp+36], 2
  add  [lp+36], [lp+48]
  mov  [lp+40], [lp+20]
  mul  [lp+40], 3
  add  [lp+40], 1
  and  [lp+40], 15
  mov  [[lp+36]], [lp+40]
  add  [lp+20], 1
  jmp  mfill
mfilled:
  mov  [lp+20], 0
mi:
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+16]
  cmpz [lp+36]
  jz   msum
  mov  [lp+24], 0
mj:
  mov  [lp+36], [lp+24]
  ll   [lp+36], [lp+16]
  cmpz [lp+36]
  jz   mjdone
  mov  [lp+32], 0
  mov  [lp+28], 0
mk:
  mov  [lp+36], [lp+28]
  ll   [lp+36], [lp+16]
  cmpz [lp+36]
  jz   mkdone
  mov  [lp+36], [lp+20]
  mul  [lp+36], [lp+16]
  add  [lp+36], [lp+28]
  shl  [lp+36], 2
  add  [lp+36], gp+65536
  mov  [lp+40], [[lp+36]]
  mov  [lp+36], [lp+28]
  mul  [lp+36], [lp+16]
  add  [lp+36], [lp+24]
  shl  [lp+36], 2
  add  [lp+36], [lp+48]
  mul  [lp+40], [[lp+36]]
  add  [lp+32], [lp+40]
  add  [lp+28], 1
  jmp  mk
mkdone:
  mov  [lp+36], [lp+20]
  mul  [lp+36], [lp+16]
  add  [lp+36], [lp+24]
  shl  [lp+36], 2
  add  [lp+36], [lp+52]
  mov  [[lp+36]], [lp+32]
  add  [lp+24], 1
  jmp  mj
mjdone:
  add  [lp+20], 1
  jmp  mi
msum:
  mov  [lp+32], 0
  mov  [lp+20], 0
  mov  [lp+24], [lp+16]
  mul  [lp+24], [lp+16]
msumk:
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+24]
  cmpz [lp+36]
  jz   mend
  mov  [lp+36], [lp+20]
  shl  [lp+36], 2
  add  [lp+36], [lp+52]
  add  [lp+32], [[lp+36]]
  add  [lp+20], 1
  jmp  msumk
mend:
  mov  [lp+12], [lp+32]
  ret

; records(n, rounds): n records {x, y, vx, vy, life} of five words at
; gp+65536, record i set to {3i & 1023, 5i & 1023, (i & 7) - 3, (i & 3) - 1,
; (i & 63) + 1}; each round moves every record by its speed, turns a speed
; round where its place leaves 0..1023 and counts a life down, a life that
; reaches 0 starting again at 64 and counting a rebirth. Answers the sum of
; every x and y plus the rebirths.
; i [lp+24], record [lp+28], field addresses [lp+32], [lp+36], temporary
; [lp+40], round [lp+44], rebirths [lp+48], end [lp+52].
records:
  mov  [lp+52], [lp+16]
  mul  [lp+52], 20
  add  [lp+52], gp+65536
  mov  [lp+28], gp+65536
  mov  [lp+24], 0
rinit:
  mov  [lp+40], [lp+28]
  ll   [lp+40], [lp+52]
  cmpz [lp+40]
  jz   rstart
  mov  [lp+32], [lp+28]
  mov  [lp+40], [lp+24]
  mul  [lp+40], 3
  and  [lp+40], 1023
  mov  [[lp+32]], [lp+40]
  add  [lp+32], 4
  mov  [lp+40], [lp+24]
  mul  [lp+40], 5
  and  [lp+40], 1023
  mov  [[lp+32]], [lp+40]
  add  [lp+32], 4
  mov  [lp+40], [lp+24]
  and  [lp+40], 7
  sub  [lp+40], 3
  mov  [[lp+32]], [lp+40]
  add  [lp+32], 4
  mov  [lp+40], [lp+24]
  and  [lp+40], 3
  sub  [lp+40], 1
  mov  [[lp+32]], [lp+40]
  add  [lp+32], 4
  mov  [lp+40], [lp+24]
  and  [lp+40], 63
  add  [lp+40], 1
  mov  [[lp+32]], [lp+40]
  add  [lp+24], 1
  add  [lp+28], 20
  jmp  rinit
rstart:
  mov  [lp+48], 0
  mov  [lp+44], 0
rround:
  mov  [lp+40], [lp+44]
  ll   [lp+40], [lp+20]
  cmpz [lp+40]
  jz   rsum
  mov  [lp+28], gp+65536
rrec:
  mov  [lp+40], [lp+28]
  ll   [lp+40], [lp+52]
  cmpz [lp+40]
  jz   rnext
  ; x += vx; if (x < 0 || x > 1023) vx = -vx
  mov  [lp+32], [lp+28]
  mov  [lp+36], [lp+28]
  add  [lp+36], 8
  add  [[lp+32]], [[lp+36]]
  mov  [lp+40], [[lp+32]]
  ll   [lp+40], 0
  cmpz [lp+40]
  jnz  rturnx
  mov  [lp+40], [[lp+32]]
  lg   [lp+40], 1023
  cmpz [lp+40]
  jz   rkeepx
rturnx:
  neg  [[lp+36]], [[lp+36]]
rkeepx:
  ; y += vy; the same
  mov  [lp+32], [lp+28]
  add  [lp+32], 4
  mov  [lp+36], [lp+28]
  add  [lp+36], 12
  add  [[lp+32]], [[lp+36]]
  mov  [lp+40], [[lp+32]]
  ll   [lp+40], 0
  cmpz [lp+40]
  jnz  rturny
  mov  [lp+40], [[lp+32]]
  lg   [lp+40], 1023
  cmpz [lp+40]
  jz   rkeepy
rturny:
  neg  [[lp+36]], [[lp+36]]
rkeepy:
  ; if (--life == 0) { life = 64; rebirths++; }
  mov  [lp+32], [lp+28]
  add  [lp+32], 16
  sub  [[lp+32]], 1
  mov  [lp+40], [[lp+32]]
  le   [lp+40], 0
  cmpz [lp+40]
  jz   rlives
  mov  [[lp+32]], 64
  add  [lp+48], 1
rlives:
  add  [lp+28], 20
  jmp  rrec
rnext:
  add  [lp+44], 1
  jmp  rround
rsum:
  mov  [lp+28], gp+65536
rsumrec:
  mov  [lp+40], [lp+28]
  ll   [lp+40], [lp+52]
  cmpz [lp+40]
  jz   rend
  add  [lp+48], [[lp+28]]
  mov  [lp+32], [lp+28]
  add  [lp+32], 4
  add  [lp+48], [[lp+32]]
  add  [lp+28], 20
  jmp  rsumrec
rend:
  mov  [lp+12], [lp+48]
  ret

; hash(n): n bytes at gp+65536, byte i = 7i + 3 (low 8 bits), hashed as
; h = 31 h + byte from h = 0; answers h & 0x7FFFFFFF.
; pointer [lp+20], end [lp+24], value [lp+28], h [lp+32], temporary [lp+36].
hash:
  mov  [lp+24], [lp+16]
  add  [lp+24], gp+65536
  mov  [lp+20], gp+65536
  mov  [lp+28], 3
hfill:
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+24]
  cmpz [lp+36]
  jz   hfilled
  movb [[lp+20]], [lp+28]
  add  [lp+28], 7
  add  [lp+20], 1
  jmp  hfill
hfilled:
  mov  [lp+32], 0
  mov  [lp+20], gp+65536
hnext:
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+24]
  cmpz [lp+36]
  jz   hend
  mov  [lp+28], [[lp+20]]
  and  [lp+28], 255
  mul  [lp+32], 31
  add  [lp+32], [lp+28]
  add  [lp+20], 1
  jmp  hnext
hend:
  mov  [lp+12], [lp+32]
  and  [lp+12], 0x7FFFFFFF
  ret

; isort(n): n words at gp+65536 from x = (1103 x + 12345) & 65535, x = 1
; first, sorted by insertion; answers the sum of a[i] * (i & 15).
; i [lp+20], v [lp+24], j [lp+28], element address [lp+32], temporaries
; [lp+36], [lp+40], x [lp+44].
isort:
  mov  [lp+44], 1
  mov  [lp+20], 0
ifill:
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+16]
  cmpz [lp+36]
  jz   ifilled
  mul  [lp+44], 1103
  add  [lp+44], 12345
  and  [lp+44], 65535
  mov  [lp+32], [lp+20]
  shl  [lp+32], 2
  add  [lp+32], gp+65536
  mov  [[lp+32]], [lp+44]
  add  [lp+20], 1
  jmp  ifill
ifilled:
  mov  [lp+20], 1
iouter:
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+16]
  cmpz [lp+36]
  jz   isum
  mov  [lp+32], [lp+20]
  shl  [lp+32], 2
  add  [lp+32], gp+65536
  mov  [lp+24], [[lp+32]]
  mov  [lp+28], [lp+20]
  sub  [lp+28], 1
iinner:
  mov  [lp+36], [lp+28]
  lge  [lp+36], 0
  cmpz [lp+36]
  jz   iplace
  mov  [lp+32], [lp+28]
  shl  [lp+32], 2
  add  [lp+32], gp+65536
  mov  [lp+36], [[lp+32]]
  lg   [lp+36], [lp+24]
  cmpz [lp+36]
  jz   iplace
  mov  [lp+40], [lp+32]
  add  [lp+40], 4
  mov  [[lp+40]], [[lp+32]]
  sub  [lp+28], 1
  jmp  iinner
iplace:
  mov  [lp+32], [lp+28]
  add  [lp+32], 1
  shl  [lp+32], 2
  add  [lp+32], gp+65536
  mov  [[lp+32]], [lp+24]
  add  [lp+20], 1
  jmp  iouter
isum:
  mov  [lp+24], 0
  mov  [lp+20], 0
isumk:
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+16]
  cmpz [lp+36]
  jz   iend
  mov  [lp+32], [lp+20]
  shl  [lp+32], 2
  add  [lp+32], gp+65536
  mov  [lp+36], [lp+20]
  and  [lp+36], 15
  mul  [lp+36], [[lp+32]]
  add  [lp+24], [lp+36]
  add  [lp+20], 1
  jmp  isumk
iend:
  mov  [lp+12], [lp+24]
  ret

; calls(n): acc = 0; for i < n: acc = (acc + f3(f2(i, acc & 1023), i, 7)) & 0xFFFFF
; f2(a, b): t = 3a + b; (t & 3) < 2 ? t - 2b : t + a
; f3(a, b, c): t = a + b - c; t < 0 ? c - t : t - 2c
; i [lp+20], acc [lp+24], temporary [lp+28].
calls:
  mov  [lp+20], 0
  mov  [lp+24], 0
cnext:
  mov  [lp+28], [lp+20]
  ll   [lp+28], [lp+16]
  cmpz [lp+28]
  jz   cend
  enter 64, 5
  mov  [lp+16], [lp-44]
  mov  [lp+20], [lp-40]
  and  [lp+20], 1023
  call f2
  mov  [lp+28], [lp+76]
  enter 64, 5
  mov  [lp+16], [lp-36]
  mov  [lp+20], [lp-44]
  mov  [lp+24], 7
  call f3
  add  [lp+24], [lp+76]
  and  [lp+24], 0xFFFFF
  add  [lp+20], 1
  jmp  cnext
cend:
  mov  [lp+12], [lp+24]
  ret
; t [lp+24], temporary [lp+28]
f2:
  mov  [lp+24], [lp+16]
  mul  [lp+24], 3
  add  [lp+24], [lp+20]
  mov  [lp+28], [lp+24]
  and  [lp+28], 3
  ll   [lp+28], 2
  cmpz [lp+28]
  jz   f2odd
  mov  [lp+28], [lp+20]
  shl  [lp+28], 1
  mov  [lp+12], [lp+24]
  sub  [lp+12], [lp+28]
  ret
f2odd:
  mov  [lp+12], [lp+24]
  add  [lp+12], [lp+16]
  ret
; t [lp+28], temporary [lp+32]
f3:
  mov  [lp+28], [lp+16]
  add  [lp+28], [lp+20]
  sub  [lp+28], [lp+24]
  mov  [lp+32], [lp+28]
  ll   [lp+32], 0
  cmpz [lp+32]
  jz   f3pos
  mov  [lp+12], [lp+24]
  sub  [lp+12], [lp+28]
  ret
f3pos:
  mov  [lp+32], [lp+24]
  shl  [lp+32], 1
  mov  [lp+12], [lp+28]
  sub  [lp+12], [lp+32]
  ret

; mixed(n): x = 1, a = b = 0; n times: x = (1103 x + 12345) & 65535, then
; a += x when x < 32768, else b -= x; answers a + b.
; x [lp+20], a [lp+24], b [lp+28], count [lp+32], temporary [lp+36].
mixed:
  mov  [lp+20], 1
  mov  [lp+24], 0
  mov  [lp+28], 0
  mov  [lp+32], [lp+16]
xnext:
  mul  [lp+20], 1103
  add  [lp+20], 12345
  and  [lp+20], 65535
  mov  [lp+36], [lp+20]
  ll   [lp+36], 32768
  cmpz [lp+36]
  jz   xelse
  add  [lp+24], [lp+20]
  jmp  xcount
xelse:
  sub  [lp+28], [lp+20]
xcount:
  sub  [lp+32], 1
  cmpz [lp+32]
  jnz  xnext
  mov  [lp+12], [lp+24]
  add  [lp+12], [lp+28]
  ret

; Programs the machine was not tuned on.

; fib with dec for the argument's decrement
fibdec:
  mov  [lp+20], [lp+16]
  ll   [lp+20], 2
  cmpz [lp+20]
  jz   fdrec
  mov  [lp+12], [lp+16]
  ret
fdrec:
  enter 28, 4
  mov  [lp+16], [lp-12]
  dec  [lp+16], 1
  call fibdec
  mov  [lp+24], [lp+40]
  enter 28, 4
  mov  [lp+16], [lp-12]
  dec  [lp+16], 2
  call fibdec
  add  [lp+24], [lp+40]
  mov  [lp+12], [lp+24]
  ret

; tak with dec for the decrements
takdec:
  mov  [lp+28], [lp+20]
  ll   [lp+28], [lp+16]
  cmpz [lp+28]
  jnz  tdrec
  mov  [lp+12], [lp+24]
  ret
tdrec:
  enter 40, 6
  mov  [lp+16], [lp-24]
  dec  [lp+16], 1
  mov  [lp+20], [lp-20]
  mov  [lp+24], [lp-16]
  call takdec
  mov  [lp+32], [lp+52]
  enter 40, 6
  mov  [lp+16], [lp-20]
  dec  [lp+16], 1
  mov  [lp+20], [lp-16]
  mov  [lp+24], [lp-24]
  call takdec
  mov  [lp+36], [lp+52]
  enter 40, 6
  mov  [lp+16], [lp-16]
  dec  [lp+16], 1
  mov  [lp+20], [lp-24]
  mov  [lp+24], [lp-20]
  call takdec
  enter 40, 5
  mov  [lp+24], [lp+12]
  mov  [lp+16], [lp-8]
  mov  [lp+20], [lp-4]
  call takdec
  mov  [lp+12], [lp+52]
  ret

; loop3(n): s = 0, t = 0; for i = n down to 1: s += i, t += 3; answers s + t
loop3:
  mov  [lp+20], 0
  mov  [lp+24], [lp+16]
  mov  [lp+28], 0
l3again:
  add  [lp+20], [lp+24]
  add  [lp+28], 3
  sub  [lp+24], 1
  cmpz [lp+24]
  jnz  l3again
  mov  [lp+12], [lp+20]
  add  [lp+12], [lp+28]
  ret

; queens(n): the number of ways to set n queens on an n x n board, by
; recursion over the rows; column and diagonal flags at gp+65536 (cols),
; +256 (sums), +512 (differences + n).
queens:
  mov  [lp+20], 0
qclear:
  mov  [lp+24], [lp+20]
  ll   [lp+24], 1024
  cmpz [lp+24]
  jz   qcleared
  mov  [lp+24], [lp+20]
  add  [lp+24], gp+65536
  mov  [[lp+24]], 0
  add  [lp+20], 4
  jmp  qclear
qcleared:
  enter 64, 4
  mov  [lp+16], 0
  mov  [lp+20], [lp-48]
  call qrow
  mov  [lp+12], [lp+76]
  ret
; qrow(row, n): solutions with rows 0..row-1 set. col [lp+24], count
; [lp+28], flag addresses [lp+32], [lp+36], [lp+40], temporary [lp+44].
qrow:
  mov  [lp+44], [lp+16]
  le   [lp+44], [lp+20]
  cmpz [lp+44]
  jz   qtry
  mov  [lp+12], 1
  ret
qtry:
  mov  [lp+28], 0
  mov  [lp+24], 0
qcol:
  mov  [lp+44], [lp+24]
  ll   [lp+44], [lp+20]
  cmpz [lp+44]
  jz   qdone
  mov  [lp+32], [lp+24]
  shl  [lp+32], 2
  add  [lp+32], gp+65536
  cmpz [[lp+32]]
  jnz  qskip
  mov  [lp+36], [lp+16]
  add  [lp+36], [lp+24]
  shl  [lp+36], 2
  add  [lp+36], gp+65792
  cmpz [[lp+36]]
  jnz  qskip
  mov  [lp+40], [lp+16]
  sub  [lp+40], [lp+24]
  add  [lp+40], [lp+20]
  shl  [lp+40], 2
  add  [lp+40], gp+66048
  cmpz [[lp+40]]
  jnz  qskip
  mov  [[lp+32]], 1
  mov  [[lp+36]], 1
  mov  [[lp+40]], 1
  enter 64, 5
  mov  [lp+16], [lp-48]
  add  [lp+16], 1
  mov  [lp+20], [lp-44]
  call qrow
  add  [lp+28], [lp+76]
  mov  [[lp+32]], 0
  mov  [[lp+36]], 0
  mov  [[lp+40]], 0
qskip:
  add  [lp+24], 1
  jmp  qcol
qdone:
  mov  [lp+12], [lp+28]
  ret

; mandel(n): points of an n x n grid over [-2, 0.5] x [-1.25, 1.25] whose
; orbit stays within radius 2 for 64 steps; answers their count.
; row [lp+20], col [lp+24], cr [lp+28], ci [lp+32], zr [lp+36], zi [lp+40],
; step [lp+44], count [lp+48], temporaries [lp+52], [lp+56], step size [lp+60].
mandel:
  mov  [lp+48], 0
  i2f  [lp+60], [lp+16]
  mov  [lp+52], 2.5f
  fdiv [lp+52], [lp+60]
  mov  [lp+60], [lp+52]
  mov  [lp+20], 0
mrow:
  mov  [lp+52], [lp+20]
  ll   [lp+52], [lp+16]
  cmpz [lp+52]
  jz   mend2
  i2f  [lp+32], [lp+20]
  fmul [lp+32], [lp+60]
  fsub [lp+32], 1.25f
  mov  [lp+24], 0
mcol:
  mov  [lp+52], [lp+24]
  ll   [lp+52], [lp+16]
  cmpz [lp+52]
  jz   mrowdone
  i2f  [lp+28], [lp+24]
  fmul [lp+28], [lp+60]
  fsub [lp+28], 2.0f
  mov  [lp+36], 0
  mov  [lp+40], 0
  mov  [lp+44], 0
mstep:
  mov  [lp+52], [lp+44]
  ll   [lp+52], 64
  cmpz [lp+52]
  jz   minside
  ; zr' = zr*zr - zi*zi + cr, zi = 2 zr zi + ci
  mov  [lp+52], [lp+36]
  fmul [lp+52], [lp+36]
  mov  [lp+56], [lp+40]
  fmul [lp+56], [lp+40]
  mov  [lp+64], [lp+52]
  fadd [lp+64], [lp+56]
  flg  [lp+64], 4.0f
  cmpz [lp+64]
  jnz  mout
  fsub [lp+52], [lp+56]
  fadd [lp+52], [lp+28]
  fmul [lp+40], [lp+36]
  fmul [lp+40], 2.0f
  fadd [lp+40], [lp+32]
  mov  [lp+36], [lp+52]
  add  [lp+44], 1
  jmp  mstep
minside:
  add  [lp+48], 1
mout:
  add  [lp+24], 1
  jmp  mcol
mrowdone:
  add  [lp+20], 1
  jmp  mrow
mend2:
  mov  [lp+12], [lp+48]
  ret

; bubble(n): n words at gp+65536 from x = (1103 x + 12345) & 65535, x = 7
; first, bubble sorted (passes until one swaps nothing); answers the number
; of swaps plus a[0] + a[n-1].
; swapped [lp+20], pointer [lp+24], end [lp+28], temporaries [lp+32],
; [lp+36], swaps [lp+40], x [lp+44].
bubble:
  mov  [lp+28], [lp+16]
  shl  [lp+28], 2
  add  [lp+28], gp+65536
  mov  [lp+44], 7
  mov  [lp+24], gp+65536
bfill:
  mov  [lp+32], [lp+24]
  ll   [lp+32], [lp+28]
  cmpz [lp+32]
  jz   bfilled
  mul  [lp+44], 1103
  add  [lp+44], 12345
  and  [lp+44], 65535
  mov  [[lp+24]], [lp+44]
  add  [lp+24], 4
  jmp  bfill
bfilled:
  mov  [lp+40], 0
  sub  [lp+28], 4
bpass:
  mov  [lp+20], 0
  mov  [lp+24], gp+65536
bstep:
  mov  [lp+32], [lp+24]
  ll   [lp+32], [lp+28]
  cmpz [lp+32]
  jz   bpassed
  mov  [lp+36], [lp+24]
  add  [lp+36], 4
  mov  [lp+32], [[lp+24]]
  lg   [lp+32], [[lp+36]]
  cmpz [lp+32]
  jz   bkeep
  mov  [lp+32], [[lp+24]]
  mov  [[lp+24]], [[lp+36]]
  mov  [[lp+36]], [lp+32]
  mov  [lp+20], 1
  add  [lp+40], 1
bkeep:
  mov  [lp+24], [lp+36]
  jmp  bstep
bpassed:
  cmpz [lp+20]
  jnz  bpass
  mov  [lp+12], [lp+40]
  add  [lp+12], [gp+65536]
  add  [lp+12], [[lp+28]]
  ret

; hostloop(n): n times v += w, v rotated by r, v = M v, M2 = M2 M
hostloop:
  mov  [lp+20], [lp+16]
hcalls:
  enter 32, 5
  mov  [lp+16], gp+8192
  mov  [lp+20], gp+8208
  xcall vec_add
  ret
  enter 32, 5
  mov  [lp+16], gp+8192
  mov  [lp+20], gp+8224
  xcall vec_rotate
  ret
  enter 32, 5
  mov  [lp+16], gp+8192
  mov  [lp+20], gp+8240
  xcall vec_mul_matr
  ret
  enter 32, 5
  mov  [lp+16], gp+8192
  mov  [lp+20], gp+8288
  xcall mart_mul_matr
  ret
  sub  [lp+20], 1
  cmpz [lp+20]
  jnz  hcalls
  ret

; host3(n): n calls of one host function of three arguments, chosen by the
; word at gp+8400 (0 vec_add2, 1 vec_rotate2, 2 mart_mul_matr2, 3 vec_cross):
; each makes its first argument from the other two. vec_cross takes the
; addresses of locals: b at lp+80, c at lp+96, the product at lp+112.
host3:
  mov  [lp+20], [lp+16]
  cmpz [gp+8400]
  jz   h3add
  mov  [lp+24], [gp+8400]
  sub  [lp+24], 1
  cmpz [lp+24]
  jz   h3rot
  sub  [lp+24], 1
  cmpz [lp+24]
  jz   h3mat
  mov  [lp+80], 1.0f
  mov  [lp+84], 2.0f
  mov  [lp+88], 3.0f
  mov  [lp+96], 0.5f
  mov  [lp+100], 0.25f
  mov  [lp+104], 0.125f
h3cross:
  enter 32, 6
  mov  [lp+16], lp+80
  mov  [lp+20], lp+48
  mov  [lp+24], lp+64
  xcall vec_cross
  ret
  sub  [lp+20], 1
  cmpz [lp+20]
  jnz  h3cross
  ret
h3mat:
  enter 32, 6
  mov  [lp+16], gp+8288
  mov  [lp+20], gp+8288
  mov  [lp+24], gp+8240
  xcall mart_mul_matr2
  ret
  sub  [lp+20], 1
  cmpz [lp+20]
  jnz  h3mat
  ret
h3rot:
  enter 32, 6
  mov  [lp+16], gp+8192
  mov  [lp+20], gp+8192
  mov  [lp+24], gp+8224
  xcall vec_rotate2
  ret
  sub  [lp+20], 1
  cmpz [lp+20]
  jnz  h3rot
  ret
h3add:
  enter 32, 6
  mov  [lp+16], gp+8192
  mov  [lp+20], gp+8192
  mov  [lp+24], gp+8336
  xcall vec_add2
  ret
  sub  [lp+20], 1
  cmpz [lp+20]
  jnz  h3add
  ret
