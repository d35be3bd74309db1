! kavri/kavri.f90 - the Fortran module "kavri": the KAVRI runtime's
! application calls for Fortran programs (Fortran 2003 and later).
!
! The module binds the C calls of kavri/kavri_api.h through ISO_C_BINDING;
! each does what runtime.md says of the C call of the same name. It is
! installed as source, because a compiled module file serves only the
! compiler (and version) that made it: compile this file before the
! program's own files and link the runtime library, for example
!
!     gfortran kavri.f90 my_app.f90 $(pkg-config --libs kavri-runtime)
!
! (pkg-config --variable=fortran_module kavri-runtime names this file;
! with CMake, find_package(Kavri) sets KAVRI_FORTRAN_MODULE.)
!
! The runtime may end the process at any moment on the client's request
! (quit, abort), without Fortran's own end: a program flushes error_unit
! after each line of its log that must not be lost (flush (error_unit)).
!
! Numbers are C's: integer(c_int) (the default integer of gfortran and of
! most compilers) and real(c_double), so that a real argument must be a
! double precision value (1.0d0, or real(x, c_double)). Texts are ordinary
! Fortran character values; trailing blanks are not part of a name, and a
! text the runtime gives back is blank-padded. The calls that pass C's
! FILE or a function pointer (kavri_fopen, kavri_register_timer_callback)
! and the graphics addresses are C's and C++'s only.
module kavri
  use, intrinsic :: iso_c_binding
  use, intrinsic :: iso_fortran_env, only: output_unit, error_unit
  implicit none
  private

  ! The error codes the calls return (kavri/kavri_errors.h).
  integer(c_int), parameter, public :: KAVRI_ERR_WRITE = -103
  integer(c_int), parameter, public :: KAVRI_ERR_FOPEN = -108
  integer(c_int), parameter, public :: KAVRI_ERR_XML_PARSE = -112
  integer(c_int), parameter, public :: KAVRI_ERR_NULL = -116
  integer(c_int), parameter, public :: KAVRI_ERR_BUFFER_OVERFLOW = -118
  integer(c_int), parameter, public :: KAVRI_ERR_FORK = -147
  integer(c_int), parameter, public :: KAVRI_ERR_NOT_FOUND = -161
  integer(c_int), parameter, public :: KAVRI_ERR_NO_OPTION = -191
  integer(c_int), parameter, public :: KAVRI_ERR_COPROC_DUPLICATE_TYPE = -220

  integer, parameter, public :: KAVRI_INIT_TEXT_LEN = 256
  integer, parameter, public :: KAVRI_INIT_GPU_TYPE_LEN = 64

  ! Start-up options; each member is a flag (non-zero = on). Take them
  ! from kavri_default_options() and change what differs.
  type, bind(c), public :: kavri_options
    integer(c_int) :: main_process
    integer(c_int) :: watch_client
    integer(c_int) :: trickle_up_enabled
    integer(c_int) :: trickle_down_enabled
    integer(c_int) :: process_control_enabled
    integer(c_int) :: auto_status_reports
    integer(c_int) :: act_directly
    integer(c_int) :: fork_supervisor
    integer(c_int) :: manage_descendants
  end type kavri_options

  ! The client's requests as the runtime records them (kavri_get_status).
  type, bind(c), public :: kavri_status
    integer(c_int) :: client_lost
    integer(c_int) :: suspended
    integer(c_int) :: quit_requested
    integer(c_int) :: reread_requested
    integer(c_int) :: abort_requested
    real(c_double) :: wss
    real(c_double) :: max_wss
    integer(c_int) :: network_suspended
  end type kavri_status

  ! The main figures of the init data (kavri_get_init_values). The texts
  ! are C texts: kavri_string(values%wu_name) gives the Fortran value.
  type, bind(c), public :: kavri_init_values
    character(kind=c_char) :: app_name(KAVRI_INIT_TEXT_LEN)
    character(kind=c_char) :: project_dir(KAVRI_INIT_TEXT_LEN)
    character(kind=c_char) :: wu_name(KAVRI_INIT_TEXT_LEN)
    character(kind=c_char) :: result_name(KAVRI_INIT_TEXT_LEN)
    character(kind=c_char) :: user_name(KAVRI_INIT_TEXT_LEN)
    character(kind=c_char) :: team_name(KAVRI_INIT_TEXT_LEN)
    character(kind=c_char) :: gpu_type(KAVRI_INIT_GPU_TYPE_LEN)
    integer(c_int) :: app_version
    integer(c_int) :: userid
    integer(c_int) :: teamid
    integer(c_int) :: hostid
    integer(c_int) :: slot
    integer(c_int) :: gpu_device_num
    integer(c_int) :: gpu_opencl_dev_index
    integer(c_int) :: host_ncpus
    real(c_double) :: ncpus
    real(c_double) :: gpu_usage
    real(c_double) :: checkpoint_period
    real(c_double) :: wu_cpu_time
    real(c_double) :: starting_elapsed_time
    real(c_double) :: fraction_done_start
    real(c_double) :: fraction_done_end
    real(c_double) :: rsc_fpops_est
    real(c_double) :: rsc_fpops_bound
    real(c_double) :: rsc_memory_bound
    real(c_double) :: rsc_disk_bound
    real(c_double) :: computation_deadline
    real(c_double) :: host_memory
  end type kavri_init_values

  ! The calls whose C form a Fortran program can call as it stands.
  public :: kavri_init, kavri_init_parallel, kavri_init_options, kavri_default_options
  public :: kavri_is_standalone, kavri_get_init_values, kavri_get_status
  public :: kavri_fraction_done, kavri_get_fraction_done, kavri_report_app_status
  public :: kavri_time_to_checkpoint, kavri_checkpoint_completed
  public :: kavri_set_min_checkpoint_period
  public :: kavri_begin_critical_section, kavri_end_critical_section
  public :: kavri_wu_cpu_time, kavri_worker_thread_cpu_time, kavri_elapsed_time
  public :: kavri_network_usage, kavri_need_network, kavri_network_poll, kavri_network_done
  ! The calls with texts, and the two ends of the process, through the
  ! module's own procedures below.
  public :: kavri_finish, kavri_temporary_exit, kavri_resolve_filename, kavri_strerror
  public :: kavri_send_trickle_up, kavri_receive_trickle_down
  public :: kavri_upload_file, kavri_upload_status
  ! A C text (a NUL-terminated character array) as a Fortran value.
  public :: kavri_string

  interface
    function kavri_init() bind(c, name="kavri_init") result(rc)
      import :: c_int
      integer(c_int) :: rc
    end function kavri_init

    function kavri_init_parallel() bind(c, name="kavri_init_parallel") result(rc)
      import :: c_int
      integer(c_int) :: rc
    end function kavri_init_parallel

    function kavri_init_options(opt) bind(c, name="kavri_init_options") result(rc)
      import :: c_int, kavri_options
      type(kavri_options), intent(in) :: opt
      integer(c_int) :: rc
    end function kavri_init_options

    function kavri_default_options() bind(c, name="kavri_default_options") result(opt)
      import :: kavri_options
      type(kavri_options) :: opt
    end function kavri_default_options


    function kavri_is_standalone() bind(c, name="kavri_is_standalone") result(standalone)
      import :: c_int
      integer(c_int) :: standalone
    end function kavri_is_standalone

    function kavri_get_init_values(values) bind(c, name="kavri_get_init_values") result(rc)
      import :: c_int, kavri_init_values
      type(kavri_init_values), intent(out) :: values
      integer(c_int) :: rc
    end function kavri_get_init_values

    function kavri_get_status(status) bind(c, name="kavri_get_status") result(rc)
      import :: c_int, kavri_status
      type(kavri_status), intent(out) :: status
      integer(c_int) :: rc
    end function kavri_get_status

    function kavri_fraction_done(fraction) bind(c, name="kavri_fraction_done") result(rc)
      import :: c_int, c_double
      real(c_double), value :: fraction
      integer(c_int) :: rc
    end function kavri_fraction_done

    function kavri_get_fraction_done() bind(c, name="kavri_get_fraction_done") result(fraction)
      import :: c_double
      real(c_double) :: fraction
    end function kavri_get_fraction_done

    function kavri_report_app_status(cpu_time, checkpoint_cpu_time, fraction_done) &
        bind(c, name="kavri_report_app_status") result(rc)
      import :: c_int, c_double
      real(c_double), value :: cpu_time, checkpoint_cpu_time, fraction_done
      integer(c_int) :: rc
    end function kavri_report_app_status

    function kavri_time_to_checkpoint() bind(c, name="kavri_time_to_checkpoint") result(due)
      import :: c_int
      integer(c_int) :: due
    end function kavri_time_to_checkpoint

    function kavri_checkpoint_completed() bind(c, name="kavri_checkpoint_completed") result(rc)
      import :: c_int
      integer(c_int) :: rc
    end function kavri_checkpoint_completed

    function kavri_set_min_checkpoint_period(seconds) &
        bind(c, name="kavri_set_min_checkpoint_period") result(rc)
      import :: c_int
      integer(c_int), value :: seconds
      integer(c_int) :: rc
    end function kavri_set_min_checkpoint_period

    function kavri_begin_critical_section() bind(c, name="kavri_begin_critical_section") result(rc)
      import :: c_int
      integer(c_int) :: rc
    end function kavri_begin_critical_section

    function kavri_end_critical_section() bind(c, name="kavri_end_critical_section") result(rc)
      import :: c_int
      integer(c_int) :: rc
    end function kavri_end_critical_section

    function kavri_wu_cpu_time(cpu_time) bind(c, name="kavri_wu_cpu_time") result(rc)
      import :: c_int, c_double
      real(c_double), intent(out) :: cpu_time
      integer(c_int) :: rc
    end function kavri_wu_cpu_time

    function kavri_worker_thread_cpu_time() bind(c, name="kavri_worker_thread_cpu_time") &
        result(seconds)
      import :: c_double
      real(c_double) :: seconds
    end function kavri_worker_thread_cpu_time

    function kavri_elapsed_time() bind(c, name="kavri_elapsed_time") result(seconds)
      import :: c_double
      real(c_double) :: seconds
    end function kavri_elapsed_time

    function kavri_network_usage(sent, received) bind(c, name="kavri_network_usage") result(rc)
      import :: c_int, c_double
      real(c_double), value :: sent, received
      integer(c_int) :: rc
    end function kavri_network_usage

    function kavri_need_network() bind(c, name="kavri_need_network") result(rc)
      import :: c_int
      integer(c_int) :: rc
    end function kavri_need_network

    function kavri_network_poll() bind(c, name="kavri_network_poll") result(waiting)
      import :: c_int
      integer(c_int) :: waiting
    end function kavri_network_poll

    function kavri_network_done() bind(c, name="kavri_network_done") result(rc)
      import :: c_int
      integer(c_int) :: rc
    end function kavri_network_done

    ! The C forms of the calls that the module's procedures below serve.
    subroutine c_finish(status) bind(c, name="kavri_finish")
      import :: c_int
      integer(c_int), value :: status
    end subroutine c_finish

    function c_temporary_exit(delay, reason) bind(c, name="kavri_temporary_exit") result(rc)
      import :: c_int, c_ptr
      integer(c_int), value :: delay
      type(c_ptr), value :: reason
      integer(c_int) :: rc
    end function c_temporary_exit

    function c_resolve_filename(virtual_name, physical_name, len) &
        bind(c, name="kavri_resolve_filename") result(rc)
      import :: c_int, c_char
      character(kind=c_char), intent(in) :: virtual_name(*)
      character(kind=c_char), intent(out) :: physical_name(*)
      integer(c_int), value :: len
      integer(c_int) :: rc
    end function c_resolve_filename

    function c_strerror(code) bind(c, name="kavri_strerror") result(text)
      import :: c_int, c_ptr
      integer(c_int), value :: code
      type(c_ptr) :: text
    end function c_strerror

    function c_send_trickle_up(variety, text) bind(c, name="kavri_send_trickle_up") result(rc)
      import :: c_int, c_char
      character(kind=c_char), intent(in) :: variety(*), text(*)
      integer(c_int) :: rc
    end function c_send_trickle_up

    function c_receive_trickle_down(buf, len) bind(c, name="kavri_receive_trickle_down") &
        result(found)
      import :: c_int, c_char
      character(kind=c_char), intent(out) :: buf(*)
      integer(c_int), value :: len
      integer(c_int) :: found
    end function c_receive_trickle_down

    function c_upload_file(name) bind(c, name="kavri_upload_file") result(rc)
      import :: c_int, c_char
      character(kind=c_char), intent(in) :: name(*)
      integer(c_int) :: rc
    end function c_upload_file

    function c_upload_status(name) bind(c, name="kavri_upload_status") result(status)
      import :: c_int, c_char
      character(kind=c_char), intent(in) :: name(*)
      integer(c_int) :: status
    end function c_upload_status

    function c_strlen(text) bind(c, name="strlen") result(n)
      import :: c_ptr, c_size_t
      type(c_ptr), value :: text
      integer(c_size_t) :: n
    end function c_strlen
  end interface

contains

  ! The normal end (does not return): the fraction done becomes 1, two
  ! seconds pass for a last status report, the finish marker is written
  ! (status 0 only) and the process ends with 'status'. The runtime ends the
  ! process without Fortran's own end, so the standard output and error
  ! units are flushed first; close the program's own files before.
  subroutine kavri_finish(status)
    integer(c_int), intent(in) :: status
    flush (output_unit)
    flush (error_unit)
    call c_finish(status)
  end subroutine kavri_finish

  ! 'text' without its trailing blanks, as a C text.
  pure function c_text(text) result(chars)
    character(*), intent(in) :: text
    character(kind=c_char) :: chars(len_trim(text) + 1)
    integer :: i
    do i = 1, len_trim(text)
      chars(i) = text(i:i)
    end do
    chars(len_trim(text) + 1) = c_null_char
  end function c_text

  ! The C text in 'chars' (up to its terminator, or all of it) as a
  ! Fortran value.
  function kavri_string(chars) result(text)
    character(kind=c_char), intent(in) :: chars(:)
    character(len=:), allocatable :: text
    integer :: i, n
    n = size(chars)
    do i = 1, size(chars)
      if (chars(i) == c_null_char) then
        n = i - 1
        exit
      end if
    end do
    allocate (character(len=n) :: text)
    do i = 1, n
      text(i:i) = chars(i)
    end do
  end function kavri_string

  ! Ends the process with status 0 (standard output and error flushed
  ! first), leaving the marker that asks the client to start the
  ! application again after 'delay' seconds; 'reason' is optional. Returns
  ! KAVRI_ERR_FOPEN, and the program goes on, only when the marker cannot
  ! be written.
  function kavri_temporary_exit(delay, reason) result(rc)
    integer(c_int), intent(in) :: delay
    character(*), intent(in), optional :: reason
    integer(c_int) :: rc
    character(kind=c_char), allocatable, target :: chars(:)
    flush (output_unit)
    flush (error_unit)
    if (present(reason)) then
      allocate (chars(len_trim(reason) + 1))
      chars = c_text(reason)
      rc = c_temporary_exit(delay, c_loc(chars))
    else
      rc = c_temporary_exit(delay, c_null_ptr)
    end if
  end function kavri_temporary_exit

  ! The physical path of the logical file name 'name' into 'path' (cut to
  ! its length, blank-padded): the path its soft-link file in the slot
  ! holds, or the name itself. Returns 0.
  function kavri_resolve_filename(name, path) result(rc)
    character(*), intent(in) :: name
    character(*), intent(out) :: path
    integer(c_int) :: rc
    character(kind=c_char) :: chars(len(path) + 1)
    chars(1) = c_null_char
    rc = c_resolve_filename(c_text(name), chars, int(size(chars), c_int))
    path = kavri_string(chars)
  end function kavri_resolve_filename

  ! The message text of an error code.
  function kavri_strerror(code) result(text)
    integer(c_int), intent(in) :: code
    character(len=:), allocatable :: text
    type(c_ptr) :: p
    character(kind=c_char), pointer :: chars(:)
    p = c_strerror(code)
    call c_f_pointer(p, chars, [c_strlen(p)])
    text = kavri_string(chars)
  end function kavri_strerror

  ! Writes "trickle_up.xml" for the client to send to the project's server.
  function kavri_send_trickle_up(variety, text) result(rc)
    character(*), intent(in) :: variety, text
    integer(c_int) :: rc
    rc = c_send_trickle_up(c_text(variety), c_text(text))
  end function kavri_send_trickle_up

  ! 1 with the name of a waiting trickle-down file in 'name'; else 0.
  function kavri_receive_trickle_down(name) result(found)
    character(*), intent(out) :: name
    integer(c_int) :: found
    character(kind=c_char) :: chars(len(name) + 1)
    chars(1) = c_null_char
    found = c_receive_trickle_down(chars, int(size(chars), c_int))
    name = kavri_string(chars)
  end function kavri_receive_trickle_down

  ! Asks the client to upload the output file 'name' now.
  function kavri_upload_file(name) result(rc)
    character(*), intent(in) :: name
    integer(c_int) :: rc
    rc = c_upload_file(c_text(name))
  end function kavri_upload_file

  ! The outcome the client reported for the upload of 'name', or
  ! KAVRI_ERR_NOT_FOUND while none has come.
  function kavri_upload_status(name) result(status)
    character(*), intent(in) :: name
    integer(c_int) :: status
    status = c_upload_status(c_text(name))
  end function kavri_upload_status
end module kavri
