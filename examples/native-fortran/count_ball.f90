! count_ball.f90 - a native application in Fortran on the KAVRI runtime.
!
! It counts the points (x, y, z) of the integer lattice that lie in the
! ball of radius R around the origin, one plane x = constant at a time,
! and writes the count to its output file. On the way it does what every
! application on the runtime does:
!   - kavri_init() once at start: the runtime then obeys the client's
!     suspend, resume, quit and abort by itself and reports progress;
!   - kavri_fraction_done() after every plane;
!   - when kavri_time_to_checkpoint() says a checkpoint is due, it writes
!     its state and calls kavri_checkpoint_completed(): in between the
!     runtime holds back a quit or an abort, so the checkpoint is never cut;
!   - at start it resumes from that checkpoint, when there is one;
!   - kavri_finish(0) at the end.
!
!   count-ball [--radius R] [--pause-ms MS]
program count_ball
  use, intrinsic :: iso_c_binding, only: c_int, c_double, c_char, c_null_char
  use, intrinsic :: iso_fortran_env, only: int64, error_unit
  use kavri
  implicit none

  interface
    ! rename(2), so that a checkpoint replaces the old one whole.
    function c_rename(old, new) bind(c, name="rename") result(rc)
      import :: c_int, c_char
      character(kind=c_char), intent(in) :: old(*), new(*)
      integer(c_int) :: rc
    end function c_rename
  end interface

  character(*), parameter :: CHECKPOINT_FILE = "count_ball.chk"
  character(*), parameter :: RESULT_NAME = "ball_result.txt"
  integer(int64) :: radius = 200, next_plane, count, x
  integer :: pause_each = 0, rc
  character(len=1024) :: path
  type(kavri_init_values) :: job

  call read_arguments()

  ! From here on standard error goes to stderr.txt in the working directory.
  rc = kavri_init()
  if (rc /= 0) then
    write (error_unit, '(a, a)') "count-ball: kavri_init() failed: ", kavri_strerror(rc)
    stop 1
  end if
  rc = kavri_get_init_values(job)

  next_plane = -radius
  count = 0
  if (read_checkpoint()) then
    write (error_unit, '(a, i0, a, i0)') "count-ball: resuming at plane ", next_plane, &
      " of ", radius
  else
    write (error_unit, '(a, a, a, i0)') "count-ball: starting job '", &
      kavri_string(job%wu_name), "': radius ", radius
  end if
  ! The runtime may end the process on the client's quit at any moment,
  ! without Fortran's own end: a line of the log is flushed at once.
  flush (error_unit)

  do x = next_plane, radius
    count = count + plane_points(x)
    next_plane = x + 1
    rc = kavri_fraction_done(real(next_plane + radius, c_double) / real(2 * radius + 1, c_double))

    ! A yes opens a critical section; kavri_checkpoint_completed closes it.
    if (kavri_time_to_checkpoint() /= 0) then
      if (write_checkpoint()) then
        rc = kavri_checkpoint_completed()
      else
        ! Still due: the next plane tries again.
        write (error_unit, '(a)') "count-ball: can't write "//CHECKPOINT_FILE
        flush (error_unit)
        rc = kavri_end_critical_section()
      end if
    end if
    call pause_ms(pause_each)
  end do

  ! The output's logical name: the client may have put a soft-link file
  ! there that says where the file really goes.
  rc = kavri_resolve_filename(RESULT_NAME, path)
  if (.not. replace_file(trim(path), count)) then
    write (error_unit, '(a)') "count-ball: can't write "//trim(path)
    call kavri_finish(1)
  end if
  write (error_unit, '(a, i0)') "count-ball: done, points in the ball: ", count
  call kavri_finish(0)

contains

  subroutine read_arguments()
    character(len=64) :: name, value
    integer :: i, status
    integer(int64) :: v
    i = 1
    do while (i <= command_argument_count())
      call get_command_argument(i, name)
      call get_command_argument(i + 1, value, status=status)
      read (value, *, iostat=status) v
      if (status /= 0 .or. v < 0) then
        write (error_unit, '(a)') "usage: count-ball [--radius R] [--pause-ms MS]"
        stop 1
      end if
      select case (name)
      case ("--radius")
        radius = v
      case ("--pause-ms")
        pause_each = int(v)
      case default
        write (error_unit, '(a, a)') "count-ball: bad option ", trim(name)
        stop 1
      end select
      i = i + 2
    end do
  end subroutine read_arguments

  ! The lattice points of the ball in the plane of x: for each y, the z
  ! with z*z <= r2 - y*y.
  integer(int64) function plane_points(x)
    integer(int64), intent(in) :: x
    integer(int64) :: y, r2, z
    plane_points = 0
    r2 = radius * radius - x * x
    do y = -radius, radius
      if (y * y > r2) cycle
      z = int(sqrt(real(r2 - y * y, c_double)), int64)
      do while (z * z > r2 - y * y)
        z = z - 1
      end do
      do while ((z + 1) * (z + 1) <= r2 - y * y)
        z = z + 1
      end do
      plane_points = plane_points + 2 * z + 1
    end do
  end function plane_points

  ! Writes 'text' to 'path' whole or not at all: into a file beside it,
  ! closed, then renamed over it. A process killed in the middle leaves
  ! the old file.
  logical function replace_text(path, text)
    character(*), intent(in) :: path, text
    integer :: unit, status
    replace_text = .false.
    open (newunit=unit, file=path//".new", status="replace", action="write", iostat=status)
    if (status /= 0) return
    write (unit, '(a)', iostat=status) text
    close (unit)
    if (status /= 0) return
    replace_text = c_rename(path//".new"//c_null_char, path//c_null_char) == 0
  end function replace_text

  logical function replace_file(path, value)
    character(*), intent(in) :: path
    integer(int64), intent(in) :: value
    character(len=32) :: text
    write (text, '(i0)') value
    replace_file = replace_text(path, trim(text))
  end function replace_file

  logical function write_checkpoint()
    character(len=96) :: text
    write (text, '(i0, 1x, i0, 1x, i0)') radius, next_plane, count
    write_checkpoint = replace_text(CHECKPOINT_FILE, trim(text))
  end function write_checkpoint

  ! Takes the state of a checkpoint made for the same radius.
  logical function read_checkpoint()
    integer :: unit, status
    integer(int64) :: r, plane, n
    read_checkpoint = .false.
    open (newunit=unit, file=CHECKPOINT_FILE, status="old", action="read", iostat=status)
    if (status /= 0) return
    read (unit, *, iostat=status) r, plane, n
    close (unit)
    if (status /= 0 .or. r /= radius .or. plane < -radius .or. plane > radius + 1) return
    next_plane = plane
    count = n
    read_checkpoint = .true.
  end function read_checkpoint

  ! Waits 'ms' milliseconds. The runtime's timer interrupts sleeps ten
  ! times a second, so the wait is measured by the clock.
  subroutine pause_ms(ms)
    integer, intent(in) :: ms
    interface
      function c_usleep(usec) bind(c, name="usleep") result(rc)
        import :: c_int
        integer(c_int), value :: usec
        integer(c_int) :: rc
      end function c_usleep
    end interface
    integer(int64) :: start, now, rate
    integer(c_int) :: ignored
    if (ms <= 0) return
    call system_clock(start, rate)
    do
      call system_clock(now)
      if ((now - start) * 1000 >= int(ms, int64) * rate) exit
      ignored = c_usleep(1000_c_int)
    end do
  end subroutine pause_ms
end program count_ball
