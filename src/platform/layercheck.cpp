// Linked with one whole platform layer and only the layers below it: a reference upward is an
// undefined symbol here, so the build fails where the direction is broken.
int main()
{
    return 0;
}
